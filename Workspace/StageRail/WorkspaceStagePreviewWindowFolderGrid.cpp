#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderGrid.hpp"

#include "Utils/Events/NSEvent+Publisher.hpp"
#include "Utils/Views/HoverAwareView.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

// Left, right and other mouse down, mouse moved and scroll wheel.
constexpr NSEventMask folderGridPointerMask = 0x240002A;

} // namespace

WorkspaceStagePreviewWindowFolderGrid::WorkspaceStagePreviewWindowFolderGrid(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(static_cast<int>(std::lround(fields_.folderSpacing)));
    grid->setVerticalSpacing(static_cast<int>(rowSpacing));
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const int columns = std::max(fields_.columnCount, 1);
    QPointer<WorkspaceStagePreviewWindowFolderGrid> weak(this);
    for (std::size_t index = 0; index < fields_.folders.size(); ++index) {
        const Folder& folder = fields_.folders[index];
        WorkspaceStagePreviewWindowFolderView::Fields tileFields;
        tileFields.binding = folder.binding;
        tileFields.isDisabled = isDisabled(folder);
        tileFields.displayScale = fields_.displayScale;
        tileFields.folderSize = fields_.folderSize;
        tileFields.tintColor = fields_.tintColor;
        tileFields.folderPadding = 5;
        tileFields.iconSpacing = 2;
        auto* cell = new QWidget(this);
        cell->setFixedSize(QSize(static_cast<int>(std::ceil(fields_.folderSize)), static_cast<int>(std::ceil(fields_.folderSize))));
        auto* anchor = new WorkspaceStagePreviewFolderTooltip(cell);
        anchor->setGeometry(cell->rect());
        auto* tile = new WorkspaceStagePreviewWindowFolderView(tileFields, cell);
        tile->move(0, 0);
        Utils::onMouseInside(cell, Utils::HoverAwareMode::hovered, [weak, folder](bool inside) {
            if (weak) {
                weak->updateHover(inside, folder);
            }
        });
        const int at = static_cast<int>(index);
        grid->addWidget(cell, at / columns, at % columns, Qt::AlignTop | Qt::AlignLeft);
        cells_.push_back({folder.id, tile, anchor});
    }
    setMinimumHeight(static_cast<int>(std::ceil(fields_.folderSize)));

    pointerEvents_.push_back(Utils::publisher(Utils::MonitorScope::all, folderGridPointerMask)
                                 .sink([weak](const Utils::EventOutput& event) {
                                     if (weak && event) {
                                         weak->handlePointerEvent(*event);
                                     }
                                 }));
}

WorkspaceStagePreviewWindowFolderGrid::~WorkspaceStagePreviewWindowFolderGrid() {
    if (tooltipDelay_) {
        tooltipDelay_->cancel();
    }
    pointerEvents_.clear();
}

bool WorkspaceStagePreviewWindowFolderGrid::isDisabled(const Folder& folder) const {
    return fields_.assignedBindingIDs && folder.binding && !fields_.assignedBindingIDs->count(folder.binding->id);
}

QSize WorkspaceStagePreviewWindowFolderGrid::sizeHint() const {
    const int columns = std::max(fields_.columnCount, 1);
    const int count = static_cast<int>(fields_.folders.size());
    const int used = std::min(count, columns);
    const int rows = (count + columns - 1) / columns;
    const int side = static_cast<int>(std::ceil(fields_.folderSize));
    const int spacing = static_cast<int>(std::lround(fields_.folderSpacing));
    const int width = used > 0 ? used * side + (used - 1) * spacing : 0;
    const int height = rows > 0 ? rows * side + (rows - 1) * static_cast<int>(rowSpacing) : side;
    return {width, std::max(height, side)};
}

WorkspaceStagePreviewWindowFolderView* WorkspaceStagePreviewWindowFolderGrid::tileOf(const Foundation::UUID& folderID) const {
    for (const auto& cell : cells_) {
        if (cell.id == folderID) {
            return cell.tile;
        }
    }
    return nullptr;
}

WorkspaceStagePreviewFolderTooltip* WorkspaceStagePreviewWindowFolderGrid::tooltipOf(const Foundation::UUID& folderID) const {
    for (const auto& cell : cells_) {
        if (cell.id == folderID) {
            return cell.anchor;
        }
    }
    return nullptr;
}

void WorkspaceStagePreviewWindowFolderGrid::updateHover(bool inside, const Folder& folder) {
    if (inside) {
        setHover(Hover{folder.id, NSEvent::mouseLocation()});
    } else if (hover_ && hover_->folderID == folder.id) {
        // A late leave of the previous folder must not clear the one the pointer already entered.
        setHover(std::nullopt);
    }
}

void WorkspaceStagePreviewWindowFolderGrid::handlePointerEvent(const NSEvent& event) {
    if (!hover_) {
        return;
    }
    if (event.type() == NSEventTypeMouseMoved) {
        const CGPoint location = NSEvent::mouseLocation();
        const CGPoint reference = tooltip_ ? tooltip_->location : hover_->location;
        const double dx = location.x - reference.x;
        const double dy = location.y - reference.y;
        if (dx * dx + dy * dy > moveThreshold * moveThreshold) {
            const auto folderID = hover_->folderID;
            setTooltip(std::nullopt);
            setHover(Hover{folderID, location});
        }
        return;
    }
    setHover(std::nullopt);
    setTooltip(std::nullopt);
}

void WorkspaceStagePreviewWindowFolderGrid::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setHover(std::nullopt);
    setTooltip(std::nullopt);
}

void WorkspaceStagePreviewWindowFolderGrid::setHover(std::optional<Hover> hover) {
    if (hover == hover_) {
        return;
    }
    hover_ = std::move(hover);
    restartTooltipDelay();
    presentTooltips();
}

void WorkspaceStagePreviewWindowFolderGrid::setTooltip(std::optional<Hover> tooltip) {
    if (tooltip == tooltip_) {
        return;
    }
    tooltip_ = std::move(tooltip);
    presentTooltips();
}

void WorkspaceStagePreviewWindowFolderGrid::restartTooltipDelay() {
    if (tooltipDelay_) {
        tooltipDelay_->cancel();
        tooltipDelay_.reset();
    }
    setTooltip(std::nullopt);
    if (!hover_) {
        return;
    }
    const Hover waited = *hover_;
    QPointer<WorkspaceStagePreviewWindowFolderGrid> weak(this);
    tooltipDelay_ = Concurrency::spawn(Concurrency::MainActor::shared(), [weak, waited]() -> Concurrency::Task<void> {
        try {
            co_await Concurrency::sleep(Concurrency::seconds(tooltipDelay));
        } catch (const Concurrency::CancellationError&) {
            co_return;
        }
        if (Concurrency::isCancelled() || !weak || !(weak->hover_ == waited)) {
            co_return;
        }
        weak->tooltipDelay_.reset();
        weak->setTooltip(Hover{waited.folderID, NSEvent::mouseLocation()});
    });
}

void WorkspaceStagePreviewWindowFolderGrid::presentTooltips() {
    for (std::size_t index = 0; index < cells_.size() && index < fields_.folders.size(); ++index) {
        auto* anchor = cells_[index].anchor.data();
        if (!anchor) {
            continue;
        }
        const Folder& folder = fields_.folders[index];
        const bool presented = tooltip_ && hover_ && tooltip_->folderID == folder.id && hover_->folderID == folder.id;
        anchor->update(presented, folder.display.displayName(), desktopLabel(folder),
                       tooltip_ ? tooltip_->location : CGPointMake(0, 0));
    }
}

} // namespace Workspace
