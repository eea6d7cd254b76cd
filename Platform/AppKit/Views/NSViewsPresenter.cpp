#include "Platform/AppKit/Views/NSViewsPresenter.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A panel stands a little above the middle of the screen; a sheet hangs where its window puts it.
void placePresentedWindow(NSWindow& window, const std::shared_ptr<NSWindow>& sheetParent) {
    if (!sheetParent) {
        window.center();
    }
}

// The alert panel's layout, in points: the icon at the top left, the message and informative text beside it, the
// buttons under the text, the first at the right edge.
constexpr int alertWidth = 420;
constexpr int alertMargin = 20;
constexpr int alertIconPoints = 64;
constexpr int alertIconSpacing = 20;
constexpr int alertMessageFontSize = 13;
constexpr int alertInformativeFontSize = 11;
constexpr int alertTextSpacing = 8;
constexpr int alertButtonsTop = 20;
constexpr int alertButtonSpacing = 12;
constexpr int alertButtonMinimumWidth = 82;

// The alert's own icon, or the application's, drawn at two pixels a point; empty when there is neither.
QPixmap alertIconPixmap(const NSAlert& alert) {
    auto image = alert.icon() ? alert.icon() : NSImage::imageNamed(NSImageNameApplicationIcon);
    if (!image) {
        return {};
    }
    constexpr double scale = 2;
    NSRect proposed = CGRectMake(0, 0, alertIconPoints * scale, alertIconPoints * scale);
    auto pixels = image->CGImageForProposedRect(&proposed, nullptr, {});
    if (!pixels) {
        return {};
    }
    QPixmap pixmap = QPixmap::fromImage(CoreGraphicsBridge::qImage(*pixels).copy());
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QPushButton* makeAlertButton(const std::shared_ptr<NSAlertButton>& button, QWidget* parent) {
    auto* push = new QPushButton(QString::fromStdString(button->title()), parent);
    push->setObjectName(QStringLiteral("button%1").arg(button->tag()));
    push->setEnabled(button->isEnabled());
    push->setMinimumWidth(alertButtonMinimumWidth);
    if (button->tag() == NSAlertFirstButtonReturn) {
        push->setDefault(true);
    }
    if (button->hasDestructiveAction()) {
        push->setStyleSheet(QStringLiteral("color: #d70015;"));
    }
    std::weak_ptr<NSAlertButton> weak = button;
    QObject::connect(push, &QPushButton::clicked, push, [weak] {
        if (auto held = weak.lock()) {
            held->performClick();
        }
    });
    return push;
}

} // namespace

QWidget* NSViewsPresenter::makeAlertView(const std::shared_ptr<NSAlert>& alert) {
    auto* root = new NSView();
    root->setObjectName(QStringLiteral("NSAlertView"));
    root->setMinimumWidth(alertWidth);
    root->setMaximumWidth(alertWidth);
    auto* outer = new QHBoxLayout(root);
    outer->setContentsMargins(alertMargin, alertMargin, alertMargin, alertMargin);
    outer->setSpacing(alertIconSpacing);
    auto* icon = new QLabel(root);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(alertIconPoints, alertIconPoints);
    icon->setPixmap(alertIconPixmap(*alert));
    outer->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    auto* message = new QLabel(QString::fromStdString(alert->messageText()), root);
    message->setObjectName(QStringLiteral("messageText"));
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setPixelSize(alertMessageFontSize);
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    if (!alert->informativeText().empty()) {
        auto* informative = new QLabel(QString::fromStdString(alert->informativeText()), root);
        informative->setObjectName(QStringLiteral("informativeText"));
        informative->setWordWrap(true);
        QFont small = informative->font();
        small.setPixelSize(alertInformativeFontSize);
        informative->setFont(small);
        column->addSpacing(alertTextSpacing);
        column->addWidget(informative);
    }
    column->addSpacing(alertButtonsTop);
    // The first button stands at the right, the second to its left; a third (as "Don't Save") and any further
    // ones stand apart at the left of the text.
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(alertButtonSpacing);
    const auto& all = alert->buttons();
    for (std::size_t index = 2; index < all.size(); ++index) {
        buttons->addWidget(makeAlertButton(all[index], root));
    }
    buttons->addStretch();
    for (std::size_t index = std::min<std::size_t>(all.size(), 2); index > 0; --index) {
        buttons->addWidget(makeAlertButton(all[index - 1], root));
    }
    column->addLayout(buttons);
    outer->addLayout(column, 1);
    return root;
}

QWidget* NSViewsPresenter::makeSavePanelView(const std::shared_ptr<NSSavePanel>& panel) {
    auto* root = new NSView();
    root->setObjectName(QStringLiteral("NSSavePanelView"));
    root->resize(560, 380);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(16, 12, 16, 12);
    if (!panel->message().empty()) {
        auto* message = new QLabel(QString::fromStdString(panel->message()), root);
        message->setObjectName(QStringLiteral("message"));
        column->addWidget(message);
    }
    QLineEdit* name = nullptr;
    if (!panel->isOpenPanel()) {
        name = new QLineEdit(QString::fromStdString(panel->nameFieldStringValue()), root);
        name->setObjectName(QStringLiteral("nameField"));
        column->addWidget(name);
    }
    auto* files = new QListWidget(root);
    files->setObjectName(QStringLiteral("files"));
    QString folder = panel->directoryURL() ? QString::fromStdString(panel->directoryURL()->path()) : QDir::homePath();
    for (const auto& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        auto* item = new QListWidgetItem(entry.fileName(), files);
        item->setData(Qt::UserRole, entry.absoluteFilePath());
        item->setData(Qt::UserRole + 1, entry.isDir());
    }
    column->addWidget(files, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), root);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* confirm = new QPushButton(QString::fromStdString(panel->prompt()), root);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    std::weak_ptr<NSSavePanel> weak = panel;
    QObject::connect(cancel, &QPushButton::clicked, cancel, [weak] {
        if (auto held = weak.lock()) {
            held->respond(NSModalResponseCancel);
        }
    });
    QObject::connect(confirm, &QPushButton::clicked, confirm, [weak, files, name, folder] {
        auto held = weak.lock();
        if (!held) {
            return;
        }
        std::vector<Foundation::URL> chosen;
        if (name) {
            auto file = QDir(folder).absoluteFilePath(name->text());
            chosen.push_back(Foundation::URL::fileURLWithPath(file.toStdString(), false));
        } else {
            for (auto* item : files->selectedItems()) {
                chosen.push_back(Foundation::URL::fileURLWithPath(item->data(Qt::UserRole).toString().toStdString(),
                                                                   item->data(Qt::UserRole + 1).toBool()));
            }
        }
        held->respond(NSModalResponseOK, std::move(chosen));
    });
    return root;
}

Concurrency::Task<NSModalResponse> NSViewsPresenter::presentAlert(std::shared_ptr<NSAlert> alert,
                                                                  std::shared_ptr<NSWindow> sheetParent) {
    auto window = alert->window();
    NSWindowSetContentView(*window, makeAlertView(alert), true);
    placePresentedWindow(*window, sheetParent);
    auto response = co_await NSModalPresenter::presentAlert(alert, sheetParent);
    window->setContent(nullptr);
    co_return response;
}

Concurrency::Task<NSModalResponse> NSViewsPresenter::presentSavePanel(std::shared_ptr<NSSavePanel> panel,
                                                                      std::shared_ptr<NSWindow> sheetParent) {
    auto window = panel->window();
    NSWindowSetContentView(*window, makeSavePanelView(panel));
    window->setContentSize(CGSizeMake(560, 380));
    placePresentedWindow(*window, sheetParent);
    auto response = co_await NSModalPresenter::presentSavePanel(panel, sheetParent);
    window->setContent(nullptr);
    co_return response;
}

void AppKitViews::install() { NSModalPresenter::install(std::make_shared<NSViewsPresenter>()); }
