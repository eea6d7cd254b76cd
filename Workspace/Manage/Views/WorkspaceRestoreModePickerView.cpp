#include "Workspace/Manage/Views/WorkspaceRestoreModePickerView.hpp"

#include "Workspace/Manage/Views/WorkspaceRestoreModeComparisonView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace Workspace {

using WorkspaceResourceBundle::localizedString;

namespace {

QFont captionFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPixelSize(10);
    return font;
}

// A button in the link style: "questionmark.circle" and the title, 2 points apart, in the caption font and the
// link colour of the scheme it is drawn in, on no bezel.
class CompareLinkButton final : public QPushButton {
public:
    static constexpr double spacing = 2;

    CompareLinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
        setFont(captionFont(*this));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(symbolSide() + spacing + metrics.horizontalAdvance(text()))),
                static_cast<int>(std::ceil(std::max(metrics.height(), symbolSide())))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = SwiftUI::environment(*this).colorScheme == SwiftUI::ColorScheme::dark;
        QColor link = SwiftUI::SystemControlStyle::accentColor(dark);
        if (isDown()) {
            link = link.darker(130);
        }
        const auto symbol = SFSymbols::symbolPixmap("questionmark.circle",
                                                    dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light,
                                                    font().pixelSize(), SwiftUI::Color(NSColor::colorWithSRGBRed(
                                                                            link.redF(), link.greenF(), link.blueF(), 1)));
        const QSizeF drawn = symbol.isNull() ? QSizeF() : symbol.deviceIndependentSize();
        painter.drawPixmap(QRectF(QPointF(0, (height() - drawn.height()) / 2), drawn), symbol, QRectF(symbol.rect()));
        painter.setFont(font());
        painter.setPen(link);
        painter.drawText(QRectF(symbolSide() + spacing, 0, width() - symbolSide() - spacing, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    double symbolSide() const { return QFontMetricsF(font()).height(); }
};

} // namespace

const std::vector<WorkspaceRestoreModePickerView::MenuEntry>& WorkspaceRestoreModePickerView::menuEntries() {
    static const std::vector<MenuEntry> entries = {
        {"Partial restore", std::nullopt, WorkspaceRestoreMode::partial},
        {"Full restore", std::string("square.stack.3d.down.right.fill"), WorkspaceRestoreMode::full},
    };
    return entries;
}

std::string WorkspaceRestoreModePickerView::description(WorkspaceRestoreMode mode) {
    switch (mode) {
    case WorkspaceRestoreMode::full:
        return localizedString(
            "Add or remove Desktops to match this profile, and minimize all windows on empty Desktops.");
    case WorkspaceRestoreMode::partial:
        break;
    }
    return localizedString(
        "Restore only Desktops with window layouts, add missing Desktops, and keep other Desktops unchanged.");
}

WorkspaceRestoreModePickerView::WorkspaceRestoreModePickerView(SwiftUI::Binding<WorkspaceRestoreMode> restoreMode,
                                                               bool isEditable, QWidget* parent)
    : NSView(parent), restoreMode_(std::move(restoreMode)), isEditable_(isEditable) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The label's icon, before its title.
    symbol_ = new QLabel(this);
    symbol_->setObjectName("rectangle.3.group");
    SwiftUI::setSymbol(*symbol_,
                       SwiftUI::Image::systemName("rectangle.3.group").foregroundStyle({SwiftUI::Color::secondary()}),
                       13);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    auto* titleColumn = new QVBoxLayout();
    titleColumn->setSpacing(3);
    auto* titleRow = new QHBoxLayout();
    auto* title = new QLabel(QString::fromStdString(localizedString("Restore mode")), this);
    titleRow->addWidget(title);
    compare_ = new CompareLinkButton(QString::fromStdString(localizedString("Compare")), this);
    compare_->setObjectName("compareButton");
    titleRow->addWidget(compare_, 0, Qt::AlignVCenter);
    titleRow->addStretch();
    titleColumn->addLayout(titleRow);
    description_ = new QLabel(this);
    description_->setWordWrap(true);
    description_->setFont(captionFont(*description_));
    SwiftUI::followEnvironment(*description_, [label = description_](const SwiftUI::EnvironmentValues& environment) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText,
                           SFSymbols::symbolQColor(SwiftUI::Color::secondary(), environment.colorScheme));
        label->setPalette(secondary);
    });
    titleColumn->addWidget(description_);
    row->addLayout(titleColumn, 1);

    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QString::fromStdString(localizedString("Restore mode")));
    for (const auto& entry : menuEntries()) {
        picker_->addItem(QString::fromStdString(localizedString(entry.title)));
    }
    // An entry's symbol is drawn before its title, in the appearance the menu is drawn in.
    SwiftUI::followEnvironment(*picker_, [picker = picker_](const SwiftUI::EnvironmentValues& environment) {
        for (std::size_t index = 0; index < menuEntries().size(); ++index) {
            const auto& symbol = menuEntries()[index].symbol;
            picker->setItemIcon(static_cast<int>(index),
                                symbol ? QIcon(SFSymbols::symbolPixmap(*symbol, environment.colorScheme, 13,
                                                                    SwiftUI::Color::primary()))
                                       : QIcon());
        }
    });
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Read-only forms still show the mode.
    picker_->setEnabled(isEditable_);
    row->addWidget(picker_, 0, Qt::AlignVCenter);

    QObject::connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (reloading_ || !isEditable_ || index < 0 || index >= static_cast<int>(menuEntries().size())) {
            return;
        }
        restoreMode_.set(menuEntries()[static_cast<std::size_t>(index)].value);
        reload();
    });
    QObject::connect(compare_, &QPushButton::clicked, this, [this] { setShowsRestoreModeComparison(true); });
    reload();
}

WorkspaceRestoreModePickerView::~WorkspaceRestoreModePickerView() {
    if (popover_) {
        popover_->didClose = nullptr;
        popover_->close();
    }
}

void WorkspaceRestoreModePickerView::reload() {
    const auto mode = restoreMode_.get();
    reloading_ = true;
    for (std::size_t index = 0; index < menuEntries().size(); ++index) {
        if (menuEntries()[index].value == mode) {
            picker_->setCurrentIndex(static_cast<int>(index));
        }
    }
    reloading_ = false;
    description_->setText(QString::fromStdString(description(mode)));
}

void WorkspaceRestoreModePickerView::setShowsRestoreModeComparison(bool shows) {
    if (shows == showsRestoreModeComparison_) {
        return;
    }
    showsRestoreModeComparison_ = shows;
    // Without a window there is nothing to attach the popover to.
    if (!shows || !nsWindow()) {
        if (!shows && popover_) {
            popover_->close();
        }
        return;
    }
    popover_ = NSPopover::make();
    popover_->setBehavior(NSPopoverBehavior::transient);
    popover_->setArrowEdges({NSRectEdge::maxY});
    popover_->setContentView(new WorkspaceRestoreModeComparisonView());
    popover_->didClose = [this] { showsRestoreModeComparison_ = false; };
    // Anchored on the button's bounds, its arrow on the button's top edge.
    popover_->showRelativeToRect(QRectF(compare_->geometry()), this, NSRectEdge::maxY);
}

} // namespace Workspace
