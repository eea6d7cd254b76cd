#pragma once

#include "Workspace/Stage/WorkspaceStageFolders.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewFolderTooltip.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

namespace Workspace {

// The desktops of a profile as rows of folder tiles. It remembers the folder under the pointer and, once the
// pointer has rested there for 0.3 s, names the folder's display and desktop in a tooltip at the pointer. A move of
// more than 4 pt starts the wait again; a click or a scroll anywhere, or leaving the folder, ends it. It takes no
// clicks itself. Main thread only.
class WorkspaceStagePreviewWindowFolderGrid final : public QWidget {
public:
    using Folder = WorkspaceStageFolder;

    struct Hover {
        Foundation::UUID folderID;
        // Bottom-left screen coordinates.
        CGPoint location{};
        friend bool operator==(const Hover& lhs, const Hover& rhs) {
            return lhs.folderID == rhs.folderID && CGPointEqualToPoint(lhs.location, rhs.location);
        }
    };

    struct Fields {
        std::vector<Folder> folders;
        std::optional<std::set<Foundation::UUID>> assignedBindingIDs;
        double folderSize = 50;
        double displayScale = 2;
        int columnCount = 3;
        std::optional<SwiftUI::Color> tintColor;
        double folderSpacing = 6;
    };

    static constexpr double tooltipDelay = 0.3;
    static constexpr double rowSpacing = 8;
    static constexpr double moveThreshold = 4;

    explicit WorkspaceStagePreviewWindowFolderGrid(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceStagePreviewWindowFolderGrid() override;

    const Fields& fields() const { return fields_; }
    bool isDisabled(const Folder& folder) const;
    static std::string desktopLabel(const Folder& folder) { return stageFolderDesktopLabel(folder); }

    const std::optional<Hover>& hover() const { return hover_; }
    const std::optional<Hover>& tooltip() const { return tooltip_; }

    // The pointer entered or left a folder's tile.
    void updateHover(bool inside, const Folder& folder);
    // A pointer event seen anywhere (this application or another).
    void handlePointerEvent(const NSEvent& event);

    // The tile and the tooltip anchor of a folder (null when it has none).
    WorkspaceStagePreviewWindowFolderView* tileOf(const Foundation::UUID& folderID) const;
    WorkspaceStagePreviewFolderTooltip* tooltipOf(const Foundation::UUID& folderID) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void setHover(std::optional<Hover> hover);
    void setTooltip(std::optional<Hover> tooltip);
    void restartTooltipDelay();
    void presentTooltips();

    Fields fields_;
    std::optional<Hover> hover_;
    std::optional<Hover> tooltip_;
    std::optional<Concurrency::TaskHandle<void>> tooltipDelay_;
    std::vector<Combine::AnyCancellable> pointerEvents_;
    struct Cell {
        Foundation::UUID id;
        QPointer<WorkspaceStagePreviewWindowFolderView> tile;
        QPointer<WorkspaceStagePreviewFolderTooltip> anchor;
    };
    std::vector<Cell> cells_;
};

} // namespace Workspace
