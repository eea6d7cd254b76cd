#pragma once

#include "Workspace/ProfilesEditor/WorkspaceCanvasDragSupport.hpp"

#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Workspace {

// A pointer position of a tile's drag gesture, in the canvas's coordinate space.
struct WorkspaceCanvasDragValue {
    CGPoint location{};
    CGSize translation{};
};

// What the canvas hands its rows, cells and pool: the current drag's layout, its target while dragging, and where
// tiles report their gestures.
struct WorkspaceCanvasDragContext {
    std::string coordinateSpace;
    std::optional<Foundation::UUID> bindingID;
    std::optional<WorkspaceCanvasDropTarget> target;
    std::function<void(const Foundation::UUID& bindingID, bool onDesktop, const WorkspaceCanvasDragValue& value)> changed;
    std::function<void(const std::optional<WorkspaceCanvasDragValue>& value)> ended;
};

// The drag handling of the desktop canvas: starts a drag from a tile whose frame is known, follows the pointer,
// applies the drop to the edited profile in one write and settles the preview onto the tile's new place. Owned by
// the canvas; main thread. `drag` is tracked, so the canvas redraws when a drag starts or ends.
class WorkspaceCanvasDragController : public std::enable_shared_from_this<WorkspaceCanvasDragController> {
public:
    static std::shared_ptr<WorkspaceCanvasDragController> make(SwiftUI::Binding<WorkspaceProfile> profile,
                                                                std::string coordinateSpace);

    WorkspaceCanvasGeometry geometry;

    const std::shared_ptr<WorkspaceCanvasDrag>& drag() const { return drag_.get(); }
    bool isEditable() const { return isEditable_; }
    // Made read-only, the canvas drops its drag.
    void setEditable(bool editable);

    WorkspaceCanvasDragContext makeDragContext();
    void handleDragChanged(const Foundation::UUID& bindingID, bool onDesktop, const WorkspaceCanvasDragValue& value);
    void handleDragEnded(const std::optional<WorkspaceCanvasDragValue>& value);
    void applyDrop(const WorkspaceCanvasDropTarget& target, const WorkspaceCanvasDrag& drag);
    void settleDrag();
    // The settle animation of `settling` ended: the preview goes when that drag is still the current one.
    void finishSettling(const std::shared_ptr<WorkspaceCanvasDrag>& settling);
    void handleFramesChange(WorkspaceCanvasFrames frames);
    // The profile's layouts changed: a drag of a layout that is gone ends.
    void profileBindingsDidChange();
    void canvasDidDisappear() { clearDrag(); }

    Observation::ObservationRegistrar& observationRegistrar() const { return registrar_; }

private:
    WorkspaceCanvasDragController(SwiftUI::Binding<WorkspaceProfile> profile, std::string coordinateSpace);
    void clearDrag();

    SwiftUI::Binding<WorkspaceProfile> profile_;
    std::string coordinateSpace_;
    bool isEditable_ = true;
    mutable Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::shared_ptr<WorkspaceCanvasDrag>> drag_{registrar_, nullptr};
};

} // namespace Workspace
