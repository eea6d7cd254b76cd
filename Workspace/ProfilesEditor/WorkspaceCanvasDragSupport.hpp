#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Workspace {

// One zone of the desktop canvas: a layout tile, a desktop card, a display row or the pool of unassigned layouts.
struct WorkspaceCanvasFrameID {
    enum class Kind { layout, desktop, display, pool };

    static WorkspaceCanvasFrameID layout(const Foundation::UUID& bindingID) { return {Kind::layout, bindingID, {}}; }
    static WorkspaceCanvasFrameID desktop(const Foundation::UUID& desktopID) { return {Kind::desktop, desktopID, {}}; }
    static WorkspaceCanvasFrameID display(std::string identifier) {
        return {Kind::display, Foundation::UUID(Foundation::UUID::Bytes{}), std::move(identifier)};
    }
    static WorkspaceCanvasFrameID pool() { return {Kind::pool, Foundation::UUID(Foundation::UUID::Bytes{}), {}}; }

    Kind kind = Kind::pool;
    Foundation::UUID id;
    std::string displayIdentifier;

    friend bool operator==(const WorkspaceCanvasFrameID&, const WorkspaceCanvasFrameID&) = default;
};

struct WorkspaceCanvasFrameIDHash {
    std::size_t operator()(const WorkspaceCanvasFrameID& frameID) const noexcept;
};

using WorkspaceCanvasFrames = std::unordered_map<WorkspaceCanvasFrameID, CGRect, WorkspaceCanvasFrameIDHash>;

// Where a dragged layout would go: onto a desktop, or into the pool before a layout (at its end without one).
struct WorkspaceCanvasDropTarget {
    struct Desktop {
        Foundation::UUID desktopID;
        friend bool operator==(const Desktop&, const Desktop&) = default;
    };
    struct Pool {
        std::optional<Foundation::UUID> before;
        friend bool operator==(const Pool&, const Pool&) = default;
    };

    static WorkspaceCanvasDropTarget desktop(const Foundation::UUID& desktopID) { return {Desktop{desktopID}}; }
    static WorkspaceCanvasDropTarget pool(std::optional<Foundation::UUID> before) { return {Pool{before}}; }

    std::variant<Desktop, Pool> value;

    friend bool operator==(const WorkspaceCanvasDropTarget&, const WorkspaceCanvasDropTarget&) = default;
};

// The state of one drag on the canvas. Observable: `frame`, `onDesktop`, `target` and `phase` notify only when
// they really change. Main thread.
class WorkspaceCanvasDrag {
public:
    enum class Phase { dragging, awaitingLayout, settling };

    WorkspaceCanvasDrag(const Foundation::UUID& bindingID, CGRect sourceFrame, std::vector<Foundation::UUID> poolBindingIDs,
                        bool isFullScreenBinding, bool onDesktop);

    const Foundation::UUID& bindingID() const { return bindingID_; }
    const CGRect& sourceFrame() const { return sourceFrame_; }
    const std::vector<Foundation::UUID>& poolBindingIDs() const { return poolBindingIDs_; }
    bool isFullScreenBinding() const { return isFullScreenBinding_; }

    const CGRect& frame() const { return frame_.get(); }
    bool onDesktop() const { return onDesktop_.get(); }
    const std::optional<WorkspaceCanvasDropTarget>& target() const { return target_.get(); }
    Phase phase() const { return phase_.get(); }

    void setFrame(CGRect frame);
    void setOnDesktop(bool onDesktop);
    void setTarget(std::optional<WorkspaceCanvasDropTarget> target);
    void setPhase(Phase phase);

    Observation::ObservationRegistrar& observationRegistrar() const { return registrar_; }

private:
    Foundation::UUID bindingID_;
    CGRect sourceFrame_;
    std::vector<Foundation::UUID> poolBindingIDs_;
    bool isFullScreenBinding_;
    mutable Observation::ObservationRegistrar registrar_;
    Observation::Observed<CGRect> frame_;
    Observation::Observed<bool> onDesktop_;
    Observation::Observed<std::optional<WorkspaceCanvasDropTarget>> target_;
    Observation::Observed<Phase> phase_;
};

// The last reported frame of every zone, in the canvas's coordinate space. Not observed: reports replace the
// frames without redrawing anything.
class WorkspaceCanvasGeometry {
public:
    WorkspaceCanvasFrames frames;

    // The pool comes before the display rows; a layout only targets desktops of its own kind (full screen or
    // not), any desktop without a drag.
    std::optional<WorkspaceCanvasDropTarget> dropTarget(CGPoint point, const std::vector<TargetDisplay>& displays,
                                                        const WorkspaceCanvasDrag* drag) const;
    // The pool layout before which a drop at `point` goes; nothing for the end. Tiles whose centres lie within a
    // point of each other vertically share a row.
    static std::optional<Foundation::UUID>
    poolInsertionID(const std::vector<std::pair<Foundation::UUID, CGRect>>& tiles,
                    const std::optional<Foundation::UUID>& excluding, CGPoint point);

private:
    const CGRect* frame(const WorkspaceCanvasFrameID& frameID) const;
};

// What a drop changes in the profile: the dragged layout onto a desktop (a swap with the occupant when it came
// from a desktop) or into the pool. False when the profile refused it.
bool applyCanvasDrop(WorkspaceProfile& profile, const WorkspaceCanvasDropTarget& target, const Foundation::UUID& bindingID);

} // namespace Workspace
