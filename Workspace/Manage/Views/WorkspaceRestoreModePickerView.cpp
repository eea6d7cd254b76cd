#include "Workspace/Manage/Views/WorkspaceRestoreModePickerView.hpp"

#include "Workspace/Manage/Views/WorkspaceRestoreModeComparisonView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/AppKit/Views/NSPopover.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Workspace {

using WorkspaceResourceBundle::localizedString;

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
    auto* titleColumn = new QVBoxLayout();
    titleColumn->setSpacing(3);
    auto* titleRow = new QHBoxLayout();
    auto* title = new QLabel(QString::fromStdString(localizedString("Restore mode")), this);
    titleRow->addWidget(title);
    compare_ = new QPushButton(QString::fromStdString(localizedString("Compare")), this);
    compare_->setObjectName("compareButton");
    compare_->setFlat(true);
    compare_->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(compare_);
    titleRow->addStretch();
    titleColumn->addLayout(titleRow);
    description_ = new QLabel(this);
    description_->setWordWrap(true);
    QFont caption = description_->font();
    caption.setPointSizeF(10);
    description_->setFont(caption);
    titleColumn->addWidget(description_);
    row->addLayout(titleColumn, 1);

    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QString::fromStdString(localizedString("Restore mode")));
    for (const auto& entry : menuEntries()) {
        picker_->addItem(QString::fromStdString(localizedString(entry.title)));
    }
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
