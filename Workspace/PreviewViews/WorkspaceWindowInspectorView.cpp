#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"

#include "Workspace/Preview/WorkspacePreviewTiles.hpp"
#include "Workspace/Preview/WorkspaceWindowCommandsModel.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowArgumentsEditor.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Templates/AppAdapter.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/SwiftUI/Views/Shapes.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Utils/Views/HoverViewModifier.hpp"

#include <QActionGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace Workspace {

namespace {

// The close button in the hover button style: its symbol alone over the highlight the style fills behind it, with
// no panel of the toolkit's own under the pointer or while pressed.
class InspectorCloseButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        // The style draws the symbol as for any tool button, with no pointer or press state to draw a panel for.
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised);
        option.state |= QStyle::State_AutoRaise;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

QString inspectorText(const char* key) {
    return QString::fromStdString(WorkspaceResourceBundle::localizedString(key));
}

std::string inspectorFormat(const char* key, const std::string& name) {
    // "%@" stands for the name in the localised form.
    auto format = WorkspaceResourceBundle::localizedString(key);
    if (const auto at = format.find("%@"); at != std::string::npos) {
        format.replace(at, 2, name);
    }
    return format;
}

QPixmap inspectorApplicationIcon(const AXWindowSnapshot& window) {
    const auto icon = window.appInfo.smallIcon();
    const auto image = icon ? icon->CGImageForProposedRect(nullptr, nullptr, {}) : nullptr;
    if (!image) {
        return {};
    }
    return QPixmap::fromImage(CoreGraphicsBridge::qImage(*image).copy().scaled(28, 28, Qt::KeepAspectRatio,
                                                                                  Qt::SmoothTransformation));
}

} // namespace

WorkspaceWindowInspectorView::WorkspaceWindowInspectorView(SwiftUI::Binding<AXWindowSnapshot> window,
                                                           bool isEditable, std::function<void()> close,
                                                           std::function<void(bool)> showCommands,
                                                           int templateCatalogRevision, QWidget* parent)
    : QWidget(parent), window_(std::move(window)), isEditable_(isEditable), close_(std::move(close)),
      showCommands_(std::move(showCommands)), templateCatalogRevision_(templateCatalogRevision) {
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    icon_ = new QLabel(content);
    icon_->setFixedSize(28, 28);
    header->addWidget(icon_);
    auto* names = new QVBoxLayout();
    names->setSpacing(3);
    nameLabel_ = new QLabel(content);
    nameLabel_->setTextFormat(Qt::PlainText);
    QFont headline = nameLabel_->font();
    headline.setBold(true);
    nameLabel_->setFont(headline);
    statusLabel_ = new QLabel(content);
    QFont caption = statusLabel_->font();
    caption.setPixelSize(10);
    statusLabel_->setFont(caption);
    statusLabel_->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(nameLabel_);
    names->addWidget(statusLabel_);
    header->addLayout(names);
    header->addStretch();
    auto* closeButton = new InspectorCloseButton(content);
    closeButton->setFixedSize(28, 28);
    closeButton->setAutoRaise(true);
    SwiftUI::setSymbol(*closeButton,
                       SwiftUI::Image::systemName("xmark")
                           .font(13, SwiftUI::FontWeight::bold)
                           .foregroundStyle({SwiftUI::Color::secondary()}),
                       13);
    closeButton->setAccessibleName(inspectorText("Close"));
    closeButton->setObjectName(QStringLiteral("inspectorClose"));
    // The hover button style: highlighted under the pointer in an 8-point rounded rectangle with continuous
    // corners, its symbol drawn over the highlight.
    closeHover_ = Utils::hoverViewModifier(closeButton, true, [](const QRectF& rect) {
        return SwiftUI::roundedRectanglePath(rect, closeButtonCornerRadius, SwiftUI::RoundedCornerStyle::continuous);
    });
    closeButton_ = closeButton;
    header->addWidget(closeButton);
    header->setContentsMargins(0, 0, -6, 0);
    column->addLayout(header);
    QObject::connect(closeButton, &QToolButton::clicked, this, [this] { close_(); });

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* templateSection = new QVBoxLayout();
    templateSection->setSpacing(6);
    auto* caption2 = new QLabel(inspectorText("Commands Template"), content);
    caption2->setFont(caption);
    caption2->setForegroundRole(QPalette::PlaceholderText);
    templateSection->addWidget(caption2);
    menuButton_ = new QToolButton(content);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    menuButton_->setEnabled(isEditable_);
    templateSection->addWidget(menuButton_);
    column->addLayout(templateSection);

    argumentCheckbox_ = new QCheckBox(inspectorText("Argument"), content);
    argumentCheckbox_->setEnabled(isEditable_);
    column->addWidget(argumentCheckbox_);
    QObject::connect(argumentCheckbox_, &QCheckBox::clicked, this, [this](bool checked) {
        writeOpenArgs([checked](AppOpenNewWindowArgs& args) { args.enableArg = checked; });
    });
    argumentsColumn_ = new QVBoxLayout();
    argumentsColumn_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(argumentsColumn_);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The footer's padding is 10 points at the sides and bottom; its divider reaches 12 points past that padding,
    // beyond the footer's edges, so it runs the footer's whole width (what lies beyond is not drawn).
    footer_ = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(0, 0, 0, footerPadding);
    footerColumn->setSpacing(10);
    footerDivider_ = new QFrame(footer_);
    footerDivider_->setObjectName(QStringLiteral("footerDivider"));
    footerDivider_->setFrameShape(QFrame::HLine);
    footerColumn->addWidget(footerDivider_);
    auto* footerButtonRow = new QHBoxLayout();
    footerButtonRow->setContentsMargins(footerPadding, 0, footerPadding, 0);
    templateButton_ = new QPushButton(footer_);
    footerButtonRow->addStretch(1);
    footerButtonRow->addWidget(templateButton_);
    footerColumn->addLayout(footerButtonRow);
    outer->addWidget(footer_);
    QObject::connect(templateButton_, &QPushButton::clicked, this, [this] { openTemplateCommands(); });

    activation_ = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSApplicationDidBecomeActiveNotification, nullptr, [this](const Foundation::Notification&) {
            reloadTemplates(true);
            refresh();
        });

    reloadTemplates(false);
    refresh();
}

WorkspaceWindowInspectorView::~WorkspaceWindowInspectorView() {
    if (activation_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*activation_);
    }
}

WorkspaceWindowInspectorView::Derived WorkspaceWindowInspectorView::derive(const AXWindowSnapshot& window) const {
    auto& adapter = AppAdapter::shared();
    Derived derived;
    derived.bundleIdentifier = window.bundleIdentifier();
    derived.matching = adapter.templateForBundleIdentifier(derived.bundleIdentifier);
    if (!derived.bundleIdentifier.empty()) {
        derived.officialMatching = adapter.findTemplate(derived.bundleIdentifier, false);
    }
    if (derived.matching) {
        derived.matchingPath = templateReferencePath(*derived.matching);
    }
    return derived;
}

void WorkspaceWindowInspectorView::reloadTemplates(bool clearingCache) {
    auto& adapter = AppAdapter::shared();
    if (clearingCache) {
        adapter.invalidateTemplateCache();
    }
    auto collections = adapter.templateCollections();
    templates_ = std::move(collections.custom);
    templates_.insert(templates_.end(), collections.official.begin(), collections.official.end());
}

void WorkspaceWindowInspectorView::setTemplateCatalogRevision(int revision) {
    if (revision != templateCatalogRevision_) {
        templateCatalogRevision_ = revision;
        reloadTemplates(false);
        refresh();
    }
}

std::optional<std::string> WorkspaceWindowInspectorView::statusText() const {
    return WorkspacePreviewTileText::presentationText(window_.get());
}

std::string WorkspaceWindowInspectorView::templateRowTitle(const AppTemplate& row) const {
    const auto derived = derive(window_.get());
    const auto rowPath = templateReferencePath(row).value_or("");
    if (row.source == AppTemplate::Source::official) {
        if (derived.officialMatching && templateReferencePath(*derived.officialMatching) == rowPath) {
            return inspectorFormat("%@ (Recommended)", row.templateName);
        }
    } else if (derived.matchingPath && *derived.matchingPath == rowPath) {
        return inspectorFormat("%@ (App Match)", row.templateName);
    }
    return row.templateName;
}

std::optional<WorkspaceWindowInspectorView::TemplateSelection> WorkspaceWindowInspectorView::templateSelection() const {
    const auto window = window_.get();
    const auto& stored = window.openArgs.launchTemplatePath;
    if (!stored) {
        const auto derived = derive(window);
        return derived.matchingPath ? std::optional<TemplateSelection>(TemplateSelection{*derived.matchingPath})
                                    : std::nullopt;
    }
    if (!stored->empty() && AppAdapter::shared().templateForFile(*stored)) {
        return TemplateSelection{*stored};
    }
    return std::nullopt;
}

void WorkspaceWindowInspectorView::setTemplateSelection(const std::optional<TemplateSelection>& selection) {
    if (!isEditable_) {
        return;
    }
    const auto matchingPath = derive(window_.get()).matchingPath;
    writeOpenArgs([&](AppOpenNewWindowArgs& args) {
        if (!selection || (matchingPath && selection->path == *matchingPath)) {
            args.launchTemplatePath.reset();
        } else {
            args.launchTemplatePath = selection->path;
        }
    });
}

std::string WorkspaceWindowInspectorView::singleArgument() const {
    const auto list = window_.get().openArgs.argumentList();
    return list.empty() ? std::string() : list.front();
}

void WorkspaceWindowInspectorView::setSingleArgument(const std::string& text) {
    if (!isEditable_) {
        return;
    }
    // One write, so one keystroke is one undo step also while an older profile's single `arg` is still there.
    writeOpenArgs([&](AppOpenNewWindowArgs& args) {
        args.args = text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
        args.arg.reset();
    });
}

std::string WorkspaceWindowInspectorView::templateButtonTitle() const {
    const auto windowTemplate = window_.get().appTemplate();
    if (isEditable_ && windowTemplate && windowTemplate->source == AppTemplate::Source::custom) {
        return WorkspaceResourceBundle::localizedString("Edit Template…");
    }
    if (!windowTemplate) {
        return WorkspaceResourceBundle::localizedString("Create Custom Template…");
    }
    return WorkspaceResourceBundle::localizedString("View Template…");
}

void WorkspaceWindowInspectorView::openTemplateCommands() {
    showCommands_(isEditable_ && !window_.get().appTemplate());
}

void WorkspaceWindowInspectorView::openCustomTemplatesFolder() {
    const auto folder = AppAdapter::shared().customTemplateDirectoryURL();
    try {
        Foundation::FileManager::defaultManager().createDirectory(folder, true);
    } catch (const Foundation::Error& error) {
        directoryError_ = error.errorDescription();
        showDirectoryError();
        return;
    } catch (const std::exception& error) {
        directoryError_ = error.what();
        showDirectoryError();
        return;
    }
    NSWorkspace::sharedWorkspace().openURL(folder);
}

void WorkspaceWindowInspectorView::showDirectoryError() {
    if (!directoryError_) {
        return;
    }
    delete alert_;
    alert_ = new QMessageBox(QMessageBox::Warning, inspectorText("Couldn’t Open Templates Folder"),
                             QString::fromStdString(*directoryError_), QMessageBox::Ok, this);
    alert_->setTextFormat(Qt::PlainText);
    alert_->setText(inspectorText("Couldn’t Open Templates Folder"));
    alert_->setInformativeText(QString::fromStdString(*directoryError_));
    // "OK" or any other way out clears the error.
    QObject::connect(alert_, &QMessageBox::finished, this, [this] {
        directoryError_.reset();
        if (alert_) {
            alert_->deleteLater();
            alert_ = nullptr;
        }
    });
    alert_->open();
}

void WorkspaceWindowInspectorView::writeOpenArgs(const std::function<void(AppOpenNewWindowArgs&)>& change) {
    if (!isEditable_) {
        return;
    }
    auto window = window_.get();
    change(window.openArgs);
    window_.set(std::move(window));
    refresh();
}

void WorkspaceWindowInspectorView::rebuildMenu() {
    // Later: this may run from one of the old actions' signals.
    for (auto* action : menu_->actions()) {
        menu_->removeAction(action);
        action->deleteLater();
    }
    if (picker_) {
        picker_->deleteLater();
    }
    auto* picker = picker_ = new QActionGroup(menu_);
    picker->setExclusive(true);
    const auto selection = templateSelection();
    for (const auto source : {AppTemplate::Source::official, AppTemplate::Source::custom}) {
        menu_->addSection(inspectorText(source == AppTemplate::Source::official ? "Official Templates"
                                                                                : "Custom Templates"));
        for (const auto& row : templates_) {
            if (row.source != source) {
                continue;
            }
            const auto path = templateReferencePath(row).value_or("");
            auto* action = menu_->addAction(QString::fromStdString(templateRowTitle(row)));
            action->setCheckable(true);
            action->setChecked(selection && selection->path == path);
            action->setData(QString::fromStdString(path));
            picker->addAction(action);
            QObject::connect(action, &QAction::triggered, this,
                             [this, path] { setTemplateSelection(TemplateSelection{path}); });
        }
    }
    menu_->addSeparator();
    auto* create = menu_->addAction(inspectorText("Create Custom Template…"));
    QObject::connect(create, &QAction::triggered, this, [this] { showCommands_(true); });
    auto* folder = menu_->addAction(inspectorText("Open Custom Templates Folder…"));
    QObject::connect(folder, &QAction::triggered, this, [this] { openCustomTemplatesFolder(); });
}

void WorkspaceWindowInspectorView::rebuildArguments(const AXWindowSnapshot& window) {
    const bool enabled = window.openArgs.enableArg;
    const bool many = window.acceptsMultipleArguments();
    const std::tuple<Foundation::UUID, bool, bool> kind{window.uuid, enabled, many};
    if (shownArgumentsKind_ == kind) {
        if (singleArgumentField_ && !singleArgumentField_->hasFocus()) {
            singleArgumentField_->setText(QString::fromStdString(singleArgument()));
        }
        return;
    }
    shownArgumentsKind_ = kind;
    for (QWidget* old : {static_cast<QWidget*>(singleArgumentField_), static_cast<QWidget*>(argumentsEditor_)}) {
        if (old) {
            argumentsColumn_->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    singleArgumentField_ = nullptr;
    argumentsEditor_ = nullptr;
    if (!enabled) {
        return;
    }
    if (many) {
        argumentsEditor_ = new WorkspaceWindowArgumentsEditor(
            {[this] { return window_.get().openArgs; },
             [this](AppOpenNewWindowArgs args) {
                 if (!isEditable_) {
                     return;
                 }
                 auto window = window_.get();
                 window.openArgs = std::move(args);
                 window_.set(std::move(window));
                 refresh();
             }},
            isEditable_, this);
        argumentsColumn_->addWidget(argumentsEditor_);
    } else {
        singleArgumentField_ = new QLineEdit(QString::fromStdString(singleArgument()), this);
        singleArgumentField_->setPlaceholderText(QStringLiteral("{{arg}}"));
        singleArgumentField_->setEnabled(isEditable_);
        QObject::connect(singleArgumentField_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { setSingleArgument(text.toStdString()); });
        argumentsColumn_->addWidget(singleArgumentField_);
    }
}

void WorkspaceWindowInspectorView::refresh() {
    const auto window = window_.get();
    if (shownOpenArgs_ && !(*shownOpenArgs_ == window.openArgs)) {
        reloadTemplates(false);
    }
    shownOpenArgs_ = window.openArgs;

    const auto name = window.appInfo.localizedName.empty() ? window.bundleIdentifier() : window.appInfo.localizedName;
    nameLabel_->setText(QString::fromStdString(name));
    icon_->setPixmap(inspectorApplicationIcon(window));
    const auto status = statusText();
    statusLabel_->setText(status ? QString::fromStdString(*status) : QString());
    statusLabel_->setVisible(status.has_value());

    const auto windowTemplate = window.appTemplate();
    menuButton_->setText(windowTemplate ? QString::fromStdString(windowTemplate->templateName)
                                        : inspectorText("No Matching Template"));
    rebuildMenu();
    argumentCheckbox_->setChecked(window.openArgs.enableArg);
    rebuildArguments(window);
    footer_->setVisible(isEditable_ || windowTemplate.has_value());
    templateButton_->setText(QString::fromStdString(templateButtonTitle()));
}

void WorkspaceWindowInspectorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadTemplates(true);
    refresh();
}

void WorkspaceWindowInspectorView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Workspace
