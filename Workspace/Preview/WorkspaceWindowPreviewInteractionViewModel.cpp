#include "Workspace/Preview/WorkspaceWindowPreviewInteractionViewModel.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"

#include <algorithm>

namespace Workspace {

namespace {

std::unordered_set<Foundation::UUID> previewWindowIDs(const std::vector<AXWindowSnapshot>& windows) {
    std::unordered_set<Foundation::UUID> ids;
    for (const auto& window : windows) {
        ids.insert(window.uuid);
    }
    return ids;
}

std::vector<std::vector<Foundation::UUID>> previewGroupMembership(const std::vector<WorkspaceSpatialWindowGroup>& groups) {
    std::vector<std::vector<Foundation::UUID>> membership;
    membership.reserve(groups.size());
    for (const auto& group : groups) {
        auto& members = membership.emplace_back();
        for (const auto& window : group.windows) {
            members.push_back(window.uuid);
        }
    }
    return membership;
}

} // namespace

std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel>
WorkspaceWindowPreviewInteractionViewModel::make(const std::vector<AXWindowSnapshot>& windows) {
    std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model(new WorkspaceWindowPreviewInteractionViewModel());
    auto groups = WorkspaceSpatialWindowGroup::makeGroups(windows);
    model->windowIDs_.set(previewWindowIDs(windows));
    model->spatialLayout_.set(WorkspaceSpatialLayout::make(spatialItems(groups), singleWindowVisibleSize(windows)));
    model->groups_.set(std::move(groups));
    return model;
}

WorkspaceWindowPreviewInteractionViewModel::~WorkspaceWindowPreviewInteractionViewModel() {
    cancelHoverConfirmations();
}

void WorkspaceWindowPreviewInteractionViewModel::update(const std::vector<AXWindowSnapshot>& windows) {
    assignIfChanged(windowIDs_, previewWindowIDs(windows));
    auto newGroups = WorkspaceSpatialWindowGroup::makeGroups(windows);
    auto items = spatialItems(newGroups);
    auto visibleSize = singleWindowVisibleSize(windows);
    if (!spatialLayout_.get().isBuiltFrom(items, visibleSize)) {
        spatialLayout_.set(WorkspaceSpatialLayout::make(std::move(items), visibleSize));
    }
    const bool membershipChanged = previewGroupMembership(groups_.get()) != previewGroupMembership(newGroups);
    assignIfChanged(groups_, std::move(newGroups));
    if (mode_.get() == Mode::overview && membershipChanged) {
        overviewLayout_.set(std::make_shared<WorkspaceWindowOverviewLayout>(groups_.get()));
    }
    const auto& ids = windowIDs_.get();
    auto isGone = [&](const std::optional<Foundation::UUID>& id) { return id && !ids.contains(*id); };
    if (isGone(selectedWindowID_.get())) {
        selectedWindowID_.set(std::nullopt);
    }
    if (isGone(hoveredWindowID_.get())) {
        hoveredWindowID_.set(std::nullopt);
        assignIfChanged(confirmedHoverSource_, std::optional<HoverSource>());
    }
    if (isGone(actualHoveredWindowID_)) {
        updateHover(std::nullopt);
    }
    std::erase_if(targets_, [&](const WorkspaceWindowPreviewTarget& target) { return !ids.contains(target.windowID); });
    if (ids.empty()) {
        reset();
    }
}

void WorkspaceWindowPreviewInteractionViewModel::enterOverview() {
    if (mode_.get() == Mode::overview || windowIDs_.get().empty()) {
        return;
    }
    overviewLayout_.set(std::make_shared<WorkspaceWindowOverviewLayout>(groups_.get()));
    assignIfChanged(mode_, Mode::overview);
    clearHover();
}

void WorkspaceWindowPreviewInteractionViewModel::reset() {
    assignIfChanged(mode_, Mode::layout);
    assignIfChanged(selectedWindowID_, std::optional<Foundation::UUID>());
    overviewLayout_.set(nullptr);
    clearHover();
}

void WorkspaceWindowPreviewInteractionViewModel::select(const std::optional<Foundation::UUID>& windowID) {
    if (!windowID) {
        reset();
        return;
    }
    if (!windowIDs_.get().contains(*windowID)) {
        return;
    }
    if (selectedWindowID_.get() == windowID) {
        reset();
        return;
    }
    enterOverview();
    assignIfChanged(selectedWindowID_, windowID);
}

void WorkspaceWindowPreviewInteractionViewModel::clearHover() {
    cancelHoverConfirmations();
    actualHoveredWindowID_.reset();
    assignIfChanged(hoveredWindowID_, std::optional<Foundation::UUID>());
    assignIfChanged(confirmedHoverSource_, std::optional<HoverSource>());
    assignIfChanged(isWindowStripHovered_, false);
    targets_.clear();
    canvasHoverLocation_.reset();
    hoverSource_.reset();
}

void WorkspaceWindowPreviewInteractionViewModel::setTargets(const std::vector<WorkspaceWindowPreviewTarget>& targets) {
    const auto& ids = windowIDs_.get();
    targets_.clear();
    for (const auto& target : targets) {
        if (ids.contains(target.windowID) && isValidPreviewFrame(target.frame)) {
            targets_.push_back(target);
        }
    }
    if (hoverSource_ == HoverSource::canvas && canvasHoverLocation_) {
        setCanvasHoverLocation(canvasHoverLocation_);
    }
}

double WorkspaceWindowPreviewInteractionViewModel::zIndex(const Foundation::UUID& windowID) const {
    const auto& groups = groups_.get();
    for (std::size_t groupIndex = 0; groupIndex < groups.size(); ++groupIndex) {
        const auto& members = groups[groupIndex].windows;
        auto member = std::find_if(members.begin(), members.end(),
                                   [&](const AXWindowSnapshot& window) { return window.uuid == windowID; });
        if (member == members.end()) {
            continue;
        }
        const auto memberIndex = static_cast<double>(member - members.begin());
        const auto memberCount = static_cast<double>(members.size());
        const auto& hovered = hoveredWindowID_.get();
        double emphasis = 0;
        if (selectedWindowID_.get() == windowID) {
            emphasis = 0.8;
        } else if (hovered == windowID) {
            emphasis = 0.7;
        }
        const bool groupHovered =
            hovered && std::any_of(members.begin(), members.end(),
                                   [&](const AXWindowSnapshot& window) { return window.uuid == *hovered; });
        const double base = groupHovered ? static_cast<double>(groups.size() + 1)
                                         : static_cast<double>(groups.size() - groupIndex);
        return base + emphasis + (memberCount - memberIndex) / (memberCount + 1) * 0.1;
    }
    return 0;
}

std::optional<Foundation::UUID> WorkspaceWindowPreviewInteractionViewModel::windowID(CGPoint point,
                                                                                      bool requiringHoverSupport) const {
    std::vector<std::pair<double, const WorkspaceWindowPreviewTarget*>> ordered;
    ordered.reserve(targets_.size());
    for (const auto& target : targets_) {
        ordered.emplace_back(zIndex(target.windowID), &target);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [value, target] : ordered) {
        if (CGRectContainsPoint(target->frame, point)) {
            if (requiringHoverSupport && !target->supportsHover) {
                return std::nullopt;
            }
            return target->windowID;
        }
    }
    return std::nullopt;
}

void WorkspaceWindowPreviewInteractionViewModel::setCanvasHoverLocation(const std::optional<CGPoint>& location) {
    canvasHoverLocation_ = location;
    if (!location) {
        if (hoverSource_ == HoverSource::canvas) {
            hoverSource_.reset();
            updateHover(std::nullopt);
        }
        return;
    }
    assignIfChanged(isWindowStripHovered_, false);
    hoverSource_ = HoverSource::canvas;
    updateHover(windowID(*location, true));
}

void WorkspaceWindowPreviewInteractionViewModel::refreshCanvasHoverLocation() {
    std::optional<CGPoint> pointer;
    if (canvasPointerReader_) {
        pointer = canvasPointerReader_();
    }
    setCanvasHoverLocation(pointer);
}

void WorkspaceWindowPreviewInteractionViewModel::setWindowStripHovered(bool hovered) {
    assignIfChanged(isWindowStripHovered_, hovered);
    if (!hovered && hoverSource_ == HoverSource::strip) {
        hoverSource_.reset();
        updateHover(std::nullopt);
    }
}

void WorkspaceWindowPreviewInteractionViewModel::assignHovered(std::optional<Foundation::UUID> hovered) {
    assignIfChanged(hoveredWindowID_, std::move(hovered));
    assignIfChanged(confirmedHoverSource_, hoverSource_);
}

void WorkspaceWindowPreviewInteractionViewModel::updateHover(const std::optional<Foundation::UUID>& candidate) {
    if (candidate == actualHoveredWindowID_) {
        if (candidate == hoveredWindowID_.get()) {
            assignIfChanged(confirmedHoverSource_, hoverSource_);
        }
        return;
    }
    actualHoveredWindowID_ = candidate;
    if (mode_.get() == Mode::overview) {
        assignHovered(candidate);
        return;
    }
    Foundation::UUID token;
    std::weak_ptr<WorkspaceWindowPreviewInteractionViewModel> weak = weak_from_this();
    auto confirmation = Concurrency::spawn(
        Concurrency::MainActor::shared(), [weak, token, candidate]() -> Concurrency::Task<void> {
            bool cancelled = false;
            try {
                co_await Concurrency::sleep(hoverConfirmationDelay);
            } catch (const Concurrency::CancellationError&) {
                cancelled = true;
            }
            if (!cancelled) {
                if (auto self = weak.lock()) {
                    self->confirmHover(token, candidate);
                }
            }
        });
    hoverConfirmationTasks_.emplace(token, std::move(confirmation));
}

void WorkspaceWindowPreviewInteractionViewModel::confirmHover(const Foundation::UUID& token,
                                                              const std::optional<Foundation::UUID>& candidate) {
    auto found = hoverConfirmationTasks_.find(token);
    if (found == hoverConfirmationTasks_.end()) {
        // Cleared (and so cancelled) after the sleep ended.
        return;
    }
    const bool cancelled = found->second.isCancelled();
    hoverConfirmationTasks_.erase(found);
    if (cancelled || actualHoveredWindowID_ != candidate) {
        return;
    }
    assignHovered(candidate);
}

void WorkspaceWindowPreviewInteractionViewModel::cancelHoverConfirmations() {
    for (auto& [token, task] : hoverConfirmationTasks_) {
        task.cancel();
    }
    hoverConfirmationTasks_.clear();
}

} // namespace Workspace
