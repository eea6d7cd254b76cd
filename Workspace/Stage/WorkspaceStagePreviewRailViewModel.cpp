#include "Workspace/Stage/WorkspaceStagePreviewRailViewModel.hpp"

#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

WorkspaceStagePreviewRailViewModel::WorkspaceStagePreviewRailViewModel(
    std::shared_ptr<WorkspaceStore> store, std::weak_ptr<WorkspaceStagePreviewRailActionHandling> actionHandler)
    : store_(std::move(store)), actionHandler_(std::move(actionHandler)) {}

WorkspaceStageConfiguration::Edge WorkspaceStagePreviewRailViewModel::edge() const {
    registrar_.access(&edge_);
    return edge_;
}

void WorkspaceStagePreviewRailViewModel::setEdge(WorkspaceStageConfiguration::Edge edge) {
    if (edge != edge_) {
        registrar_.withMutation(&edge_, [&] { edge_ = edge; });
    }
}

double WorkspaceStagePreviewRailViewModel::gap() const {
    registrar_.access(&gap_);
    return gap_;
}

void WorkspaceStagePreviewRailViewModel::setGap(double gap) {
    if (gap == gap_) {
        gap_ = gap;
        return;
    }
    registrar_.withMutation(&gap_, [&] { gap_ = gap; });
}

std::optional<CGRect> WorkspaceStagePreviewRailViewModel::railFrame() const {
    registrar_.access(&railFrame_);
    return railFrame_;
}

void WorkspaceStagePreviewRailViewModel::setRailFrame(std::optional<CGRect> frame) {
    const bool same = frame.has_value() == railFrame_.has_value() &&
                      (!frame || CGRectEqualToRect(*frame, *railFrame_));
    if (same) {
        railFrame_ = frame;
        return;
    }
    registrar_.withMutation(&railFrame_, [&] { railFrame_ = frame; });
}

bool WorkspaceStagePreviewRailViewModel::isVisible() const {
    registrar_.access(&isVisible_);
    return isVisible_;
}

void WorkspaceStagePreviewRailViewModel::setIsVisible(bool visible) {
    if (visible != isVisible_) {
        registrar_.withMutation(&isVisible_, [&] { isVisible_ = visible; });
    }
}

void WorkspaceStagePreviewRailViewModel::select(const Foundation::UUID& profileID) {
    auto handler = actionHandler_.lock();
    if (!handler || !store_) {
        return;
    }
    for (const auto& profile : store_->profiles()) {
        if (profile.id == profileID) {
            const WorkspaceProfile copy = profile;
            handler->didSelectProfile(copy);
            return;
        }
    }
}

void WorkspaceStagePreviewRailViewModel::stash() {
    if (auto handler = actionHandler_.lock()) {
        handler->didRequestStash();
    }
}

void WorkspaceStagePreviewRailViewModel::resumeStash() {
    if (auto handler = actionHandler_.lock()) {
        handler->didRequestResumeStash();
    }
}

void WorkspaceStagePreviewRailViewModel::createWorkspace() {
    if (auto handler = actionHandler_.lock()) {
        handler->didRequestCreateWorkspace();
    }
}

} // namespace Workspace
