#pragma once

#include "Workspace/Preview/WorkspaceSpatialLayout.hpp"
#include "Workspace/Preview/WorkspaceWindowOverviewLayout.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Workspace {

// One hit-test rectangle of the preview canvas, in canvas coordinates (origin top left, y downwards).
struct WorkspaceWindowPreviewTarget {
    Foundation::UUID windowID;
    CGRect frame{};
    // False for pieces that take clicks but never hover (a group tile's tabs).
    bool supportsHover = true;

    friend bool operator==(const WorkspaceWindowPreviewTarget&, const WorkspaceWindowPreviewTarget&) = default;
};

// The state behind the preview of one recorded desktop: layout or overview mode, selection, hover (confirmed after
// 0.05 s in layout mode, at once in overview mode), the window groups and their layouts, and the canvas's hit-test
// rectangles. Main thread only. The tracked fields notify only on real changes, except `overviewLayout`, whose
// every assignment notifies (a rebuilt grid is a new grid).
class WorkspaceWindowPreviewInteractionViewModel
    : public std::enable_shared_from_this<WorkspaceWindowPreviewInteractionViewModel> {
public:
    enum class Mode { layout, overview };
    enum class HoverSource { canvas, strip };
    // The pointer in canvas coordinates, or none when the canvas is gone, hidden, not in a visible window or the
    // pointer is outside its visible part.
    using CanvasPointerReader = std::function<std::optional<CGPoint>()>;

    static constexpr Concurrency::Duration hoverConfirmationDelay = Concurrency::milliseconds(50);

    static std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel>
    make(const std::vector<AXWindowSnapshot>& windows = {});
    ~WorkspaceWindowPreviewInteractionViewModel();
    WorkspaceWindowPreviewInteractionViewModel(const WorkspaceWindowPreviewInteractionViewModel&) = delete;
    WorkspaceWindowPreviewInteractionViewModel& operator=(const WorkspaceWindowPreviewInteractionViewModel&) = delete;

    Mode mode() const { return mode_.get(); }
    const std::optional<Foundation::UUID>& selectedWindowID() const { return selectedWindowID_.get(); }
    const std::optional<Foundation::UUID>& hoveredWindowID() const { return hoveredWindowID_.get(); }
    bool isWindowStripHovered() const { return isWindowStripHovered_.get(); }
    const std::unordered_set<Foundation::UUID>& windowIDs() const { return windowIDs_.get(); }
    const std::vector<WorkspaceSpatialWindowGroup>& groups() const { return groups_.get(); }
    const WorkspaceSpatialLayout& spatialLayout() const { return spatialLayout_.get(); }
    const std::shared_ptr<WorkspaceWindowOverviewLayout>& overviewLayout() const { return overviewLayout_.get(); }
    const std::optional<HoverSource>& confirmedHoverSource() const { return confirmedHoverSource_.get(); }

    // Untracked state.
    const std::optional<Foundation::UUID>& actualHoveredWindowID() const { return actualHoveredWindowID_; }
    const std::vector<WorkspaceWindowPreviewTarget>& targets() const { return targets_; }
    const std::optional<CGPoint>& canvasHoverLocation() const { return canvasHoverLocation_; }
    const std::optional<HoverSource>& hoverSource() const { return hoverSource_; }
    std::size_t pendingHoverConfirmationCount() const { return hoverConfirmationTasks_.size(); }

    void update(const std::vector<AXWindowSnapshot>& windows);
    void enterOverview();
    void reset();
    void select(const std::optional<Foundation::UUID>& windowID);
    void clearHover();
    void setTargets(const std::vector<WorkspaceWindowPreviewTarget>& targets);
    std::optional<Foundation::UUID> windowID(CGPoint point, bool requiringHoverSupport) const;
    double zIndex(const Foundation::UUID& windowID) const;
    void setCanvasHoverLocation(const std::optional<CGPoint>& location);
    // Set by the canvas; `refreshCanvasHoverLocation` reads the pointer through it without a pointer event.
    void setCanvasPointerReader(CanvasPointerReader reader) { canvasPointerReader_ = std::move(reader); }
    void refreshCanvasHoverLocation();
    void setWindowStripHovered(bool hovered);
    void updateHover(const std::optional<Foundation::UUID>& candidate);

private:
    WorkspaceWindowPreviewInteractionViewModel() = default;

    template <class T> void assignIfChanged(Observation::Observed<T>& field, T value) {
        if (!(field.get() == value)) {
            field.set(std::move(value));
        }
    }
    void assignHovered(std::optional<Foundation::UUID> hovered);
    void confirmHover(const Foundation::UUID& token, const std::optional<Foundation::UUID>& candidate);
    void cancelHoverConfirmations();

    Observation::ObservationRegistrar registrar_;
    Observation::Observed<Mode> mode_{registrar_, Mode::layout};
    Observation::Observed<std::optional<Foundation::UUID>> selectedWindowID_{registrar_, std::nullopt};
    Observation::Observed<std::optional<Foundation::UUID>> hoveredWindowID_{registrar_, std::nullopt};
    Observation::Observed<bool> isWindowStripHovered_{registrar_, false};
    Observation::Observed<std::unordered_set<Foundation::UUID>> windowIDs_{registrar_, {}};
    Observation::Observed<std::vector<WorkspaceSpatialWindowGroup>> groups_{registrar_, {}};
    Observation::Observed<WorkspaceSpatialLayout> spatialLayout_{registrar_, WorkspaceSpatialLayout::make({}, {})};
    Observation::Observed<std::shared_ptr<WorkspaceWindowOverviewLayout>> overviewLayout_{registrar_, nullptr};
    Observation::Observed<std::optional<HoverSource>> confirmedHoverSource_{registrar_, std::nullopt};

    CanvasPointerReader canvasPointerReader_;
    std::optional<Foundation::UUID> actualHoveredWindowID_;
    std::unordered_map<Foundation::UUID, Concurrency::TaskHandle<void>> hoverConfirmationTasks_;
    std::vector<WorkspaceWindowPreviewTarget> targets_;
    std::optional<CGPoint> canvasHoverLocation_;
    std::optional<HoverSource> hoverSource_;
};

} // namespace Workspace
