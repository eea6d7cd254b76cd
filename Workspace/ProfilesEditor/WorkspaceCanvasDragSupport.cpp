#include "Workspace/ProfilesEditor/WorkspaceCanvasDragSupport.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCanvasDragController.hpp"

#include <algorithm>

#include <cmath>
#include <limits>

namespace Workspace {

std::size_t WorkspaceCanvasFrameIDHash::operator()(const WorkspaceCanvasFrameID& frameID) const noexcept {
    std::size_t seed = std::hash<int>()(static_cast<int>(frameID.kind));
    seed ^= std::hash<Foundation::UUID>()(frameID.id) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<std::string>()(frameID.displayIdentifier) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

// MARK: Drag

WorkspaceCanvasDrag::WorkspaceCanvasDrag(const Foundation::UUID& bindingID, CGRect sourceFrame,
                                         std::vector<Foundation::UUID> poolBindingIDs, bool isFullScreenBinding,
                                         bool onDesktop)
    : bindingID_(bindingID),
      sourceFrame_(sourceFrame),
      poolBindingIDs_(std::move(poolBindingIDs)),
      isFullScreenBinding_(isFullScreenBinding),
      frame_(registrar_, sourceFrame),
      onDesktop_(registrar_, onDesktop),
      target_(registrar_, std::nullopt),
      phase_(registrar_, Phase::dragging) {}

void WorkspaceCanvasDrag::setFrame(CGRect frame) {
    if (!CGRectEqualToRect(frame_.get(), frame)) {
        frame_.set(frame);
    }
}

void WorkspaceCanvasDrag::setOnDesktop(bool onDesktop) {
    if (onDesktop_.get() != onDesktop) {
        onDesktop_.set(onDesktop);
    }
}

void WorkspaceCanvasDrag::setTarget(std::optional<WorkspaceCanvasDropTarget> target) {
    if (!(target_.get() == target)) {
        target_.set(std::move(target));
    }
}

void WorkspaceCanvasDrag::setPhase(Phase phase) {
    if (phase_.get() != phase) {
        phase_.set(phase);
    }
}

bool applyCanvasDrop(WorkspaceProfile& profile, const WorkspaceCanvasDropTarget& target,
                     const Foundation::UUID& bindingID) {
    if (const auto* pool = std::get_if<WorkspaceCanvasDropTarget::Pool>(&target.value)) {
        return profile.unassignBinding(bindingID, pool->before);
    }
    return profile.moveBinding(bindingID, std::get<WorkspaceCanvasDropTarget::Desktop>(target.value).desktopID);
}

// MARK: Drag handling of the canvas

std::shared_ptr<WorkspaceCanvasDragController>
WorkspaceCanvasDragController::make(SwiftUI::Binding<WorkspaceProfile> profile, std::string coordinateSpace) {
    return std::shared_ptr<WorkspaceCanvasDragController>(
        new WorkspaceCanvasDragController(std::move(profile), std::move(coordinateSpace)));
}

WorkspaceCanvasDragController::WorkspaceCanvasDragController(SwiftUI::Binding<WorkspaceProfile> profile,
                                                             std::string coordinateSpace)
    : profile_(std::move(profile)), coordinateSpace_(std::move(coordinateSpace)) {}

void WorkspaceCanvasDragController::clearDrag() {
    if (drag_.get()) {
        drag_.set(nullptr);
    }
}

void WorkspaceCanvasDragController::setEditable(bool editable) {
    if (isEditable_ == editable) {
        return;
    }
    isEditable_ = editable;
    if (!editable) {
        clearDrag();
    }
}

WorkspaceCanvasDragContext WorkspaceCanvasDragController::makeDragContext() {
    WorkspaceCanvasDragContext context;
    context.coordinateSpace = coordinateSpace_;
    if (const auto& current = drag()) {
        context.bindingID = current->bindingID();
        if (current->phase() == WorkspaceCanvasDrag::Phase::dragging) {
            context.target = current->target();
        }
    }
    std::weak_ptr<WorkspaceCanvasDragController> weakController = weak_from_this();
    context.changed = [weakController](const Foundation::UUID& bindingID, bool onDesktop,
                                       const WorkspaceCanvasDragValue& value) {
        if (auto controller = weakController.lock()) {
            controller->handleDragChanged(bindingID, onDesktop, value);
        }
    };
    context.ended = [weakController](const std::optional<WorkspaceCanvasDragValue>& value) {
        if (auto controller = weakController.lock()) {
            controller->handleDragEnded(value);
        }
    };
    return context;
}

void WorkspaceCanvasDragController::handleDragChanged(const Foundation::UUID& bindingID, bool onDesktop,
                                                      const WorkspaceCanvasDragValue& value) {
    if (!isEditable_) {
        return;
    }
    if (!drag()) {
        auto tile = geometry.frames.find(WorkspaceCanvasFrameID::layout(bindingID));
        if (tile == geometry.frames.end()) {
            return;
        }
        auto profile = profile_.get();
        std::vector<Foundation::UUID> pool;
        for (const auto& binding : profile.unassignedBindings()) {
            pool.push_back(binding.id);
        }
        auto binding = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                    [&](const WorkspaceBinding& candidate) { return candidate.id == bindingID; });
        bool fullScreen = binding != profile.bindings.end() && binding->isFullScreen();
        drag_.set(std::make_shared<WorkspaceCanvasDrag>(bindingID, tile->second, std::move(pool), fullScreen, onDesktop));
    }
    const auto& current = drag();
    if (current->bindingID() != bindingID || current->phase() != WorkspaceCanvasDrag::Phase::dragging) {
        return;
    }
    current->setFrame(CGRectOffset(current->sourceFrame(), value.translation.width, value.translation.height));
    current->setTarget(geometry.dropTarget(value.location, profile_.get().displays, current.get()));
}

void WorkspaceCanvasDragController::handleDragEnded(const std::optional<WorkspaceCanvasDragValue>& value) {
    auto current = drag();
    if (!isEditable_ || !current || current->phase() != WorkspaceCanvasDrag::Phase::dragging) {
        return;
    }
    current->setPhase(WorkspaceCanvasDrag::Phase::awaitingLayout);
    auto before = profile_.get();
    if (value) {
        if (auto target = geometry.dropTarget(value->location, before.displays, current.get())) {
            applyDrop(*target, *current);
        }
    }
    auto after = profile_.get();
    bool sameOrder = std::equal(before.bindings.begin(), before.bindings.end(), after.bindings.begin(),
                                after.bindings.end(),
                                [](const WorkspaceBinding& a, const WorkspaceBinding& b) { return a.id == b.id; });
    if (after.bindingRelationships == before.bindingRelationships && sameOrder) {
        // Nothing moved: no new frames will come, so the preview goes back at once.
        settleDrag();
    }
}

void WorkspaceCanvasDragController::applyDrop(const WorkspaceCanvasDropTarget& target, const WorkspaceCanvasDrag& drag) {
    auto profile = profile_.get();
    applyCanvasDrop(profile, target, drag.bindingID());
    profile_.set(std::move(profile));
}

void WorkspaceCanvasDragController::settleDrag() {
    auto current = drag();
    if (!current || current->phase() != WorkspaceCanvasDrag::Phase::awaitingLayout) {
        return;
    }
    auto tile = geometry.frames.find(WorkspaceCanvasFrameID::layout(current->bindingID()));
    if (tile == geometry.frames.end()) {
        clearDrag();
        return;
    }
    current->setPhase(WorkspaceCanvasDrag::Phase::settling);
    current->setFrame(tile->second);
    current->setOnDesktop(profile_.get().targetDesktop(current->bindingID()).has_value());
}

void WorkspaceCanvasDragController::finishSettling(const std::shared_ptr<WorkspaceCanvasDrag>& settling) {
    if (settling && drag() == settling) {
        clearDrag();
    }
}

void WorkspaceCanvasDragController::handleFramesChange(WorkspaceCanvasFrames frames) {
    geometry.frames = std::move(frames);
    if (const auto& current = drag(); current && current->phase() == WorkspaceCanvasDrag::Phase::awaitingLayout) {
        settleDrag();
    }
}

void WorkspaceCanvasDragController::profileBindingsDidChange() {
    const auto& current = drag();
    if (!current) {
        return;
    }
    auto profile = profile_.get();
    bool present = std::any_of(profile.bindings.begin(), profile.bindings.end(),
                               [&](const WorkspaceBinding& binding) { return binding.id == current->bindingID(); });
    if (!present) {
        clearDrag();
    }
}

} // namespace Workspace
