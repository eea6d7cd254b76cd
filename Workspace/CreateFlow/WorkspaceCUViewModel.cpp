/*
 * Holds the user's choice of saved layouts and live desktops and keeps it consistent while the
 * live list is captured again and again. refresh and poll await a capture and pass it to
 * applySnapshots, which works out the new list, the chosen desktops that have gone, and the ones
 * to choose automatically. The selection methods read that state back as items to show.
 * buildResult is the last check before a save and looks each chosen desktop up again instead of
 * relying on the latest capture.
 */
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

// The two kinds use different variant alternatives, so a saved layout and a live desktop never
// share an identifier.
WorkspaceCUItem::ID WorkspaceCUItem::id() const {
    if (const auto* saved = std::get_if<Saved>(&value)) {
        return saved->binding.id;
    }
    return std::get<Live>(value).option.id();
}

// The constructor is private, so std::make_shared could not call it. Ownership by a shared_ptr is
// required because refresh, poll and addLayouts call shared_from_this, which throws without it.
std::shared_ptr<WorkspaceCUViewModel> WorkspaceCUViewModel::make(std::shared_ptr<WorkspaceStore> store,
                                                                 std::optional<WorkspaceProfile> sourceProfile) {
    return std::shared_ptr<WorkspaceCUViewModel>(new WorkspaceCUViewModel(std::move(store), std::move(sourceProfile)));
}

WorkspaceCUViewModel::WorkspaceCUViewModel(std::shared_ptr<WorkspaceStore> store,
                                           std::optional<WorkspaceProfile> sourceProfile)
    : store_(std::move(store)), sourceProfile_(std::move(sourceProfile)) {
    if (sourceProfile_) {
        savedBindings_ = sourceProfile_->bindings;
    }
    std::set<Foundation::UUID> saved;
    // Each layout of the source profile starts out chosen. Without a source profile the set is
    // empty.
    for (const auto& binding : savedBindings_) {
        saved.insert(binding.id);
    }
    selectedSavedBindingIDs_.set(std::move(saved));
}

const std::string& WorkspaceCUViewModel::selectSpaceMessageKey() {
    static const std::string key = "Select a Space before continuing.";
    return key;
}

const std::string& WorkspaceCUViewModel::spaceChangedMessageKey() {
    static const std::string key =
        "Cannot save: a selected Space changed or has no recordable windows. Refresh and try again.";
    return key;
}

// MARK: - Choosing

void WorkspaceCUViewModel::toggleLiveOption(const std::string& optionID) {
    auto selected = selectedLiveOptionIDs_.get();
    // erase reports whether the option was chosen. Taking it out of the choice also clears its
    // missing mark, which would otherwise stay until the next capture.
    if (selected.erase(optionID) > 0) {
        auto missing = missingLiveOptionIDs_.get();
        missing.erase(optionID);
        assignIfChanged(selectedLiveOptionIDs_, std::move(selected));
        assignIfChanged(missingLiveOptionIDs_, std::move(missing));
        return;
    }
    selected.insert(optionID);
    assignIfChanged(selectedLiveOptionIDs_, std::move(selected));
}

// Follows the order of the live list, not the order in which options were chosen. An identifier
// without a listed option is passed over.
std::vector<WorkspaceCUSpaceSnapshots> WorkspaceCUViewModel::selectedLiveOptions() const {
    std::vector<WorkspaceCUSpaceSnapshots> selected;
    const auto& ids = selectedLiveOptionIDs();
    for (const auto& option : liveOptions()) {
        if (ids.contains(option.id())) {
            selected.push_back(option);
        }
    }
    return selected;
}

std::vector<WorkspaceBinding> WorkspaceCUViewModel::selectedSavedBindings() const {
    std::vector<WorkspaceBinding> selected;
    const auto& ids = selectedSavedBindingIDs();
    for (const auto& binding : savedBindings_) {
        if (ids.contains(binding.id)) {
            selected.push_back(binding);
        }
    }
    return selected;
}

// Prefers the profile's target desktop for the layout and falls back to what the binding itself
// recorded when there is no target.
WorkspaceDesktopLocation WorkspaceCUViewModel::savedLocation(const WorkspaceBinding& binding) const {
    std::optional<TargetDesktop> target;
    if (sourceProfile_) {
        target = sourceProfile_->targetDesktop(binding.id);
    }
    WorkspaceDesktopLocation location;
    location.isFullScreen = target ? target->isFullScreen : binding.isFullScreen();
    location.display = target ? target->display : binding.displaySnapshot;
    std::optional<std::int64_t> index;
    if (target && sourceProfile_) {
        index = sourceProfile_->desktopIndex(target->id);
    }
    // -1 stands for a desktop without a known index.
    location.index = index.value_or(-1);
    // Only regular desktops get their Space key resolved here.
    if (!location.isFullScreen && sourceProfile_) {
        try {
            if (auto resolution = sourceProfile_->resolveSpace(binding.id)) {
                location.spaceUUID = resolution->targetSpaceUUID;
            }
        } catch (...) {
            // An unresolvable desktop only leaves the key empty.
        }
    }
    return location;
}

std::vector<WorkspaceCUItem> WorkspaceCUViewModel::selectedItems() const {
    std::vector<WorkspaceCUItem> items;
    for (auto& binding : selectedSavedBindings()) {
        // The location must be worked out before the next line moves the binding away.
        auto location = savedLocation(binding);
        items.push_back({WorkspaceCUItem::Saved{std::move(binding), std::move(location)}});
    }
    for (auto& option : selectedLiveOptions()) {
        items.push_back({WorkspaceCUItem::Live{std::move(option)}});
    }
    return items;
}

// One chosen desktop that is missing blocks the whole choice, even when the other items are fine.
bool WorkspaceCUViewModel::canContinue() const {
    if (selectedItems().empty()) {
        return false;
    }
    const auto& missing = missingLiveOptionIDs();
    for (const auto& id : selectedLiveOptionIDs()) {
        if (missing.contains(id)) {
            return false;
        }
    }
    return true;
}

// Asks where the desktop is now, since it may have moved or closed after the capture that produced
// the option.
bool WorkspaceCUViewModel::isStillInPlace(const WorkspaceCUSpaceSnapshots& option) {
    auto located = locateDesktop(option.space.spaceUUID);
    return located && located->display.displayIdentifier == option.display.displayIdentifier &&
           located->isFullScreen == option.space.isFullScreen;
}

// An empty choice is tested first because canContinue is false for it as well, and the user would
// then read that a Space had changed.
std::optional<WorkspaceCUResult> WorkspaceCUViewModel::buildResult() const {
    if (selectedItems().empty()) {
        return WorkspaceCUResult::failed(WorkspaceResourceBundle::localizedString(selectSpaceMessageKey()));
    }
    auto changed = [] { return WorkspaceCUResult::failed(WorkspaceResourceBundle::localizedString(spaceChangedMessageKey())); };
    if (!canContinue()) {
        return changed();
    }
    for (const auto& option : selectedLiveOptions()) {
        // A full-screen desktop without windows stops the save, while an empty regular one passes
        // this check.
        if (!isStillInPlace(option) || (option.space.isFullScreen && option.windows.empty())) {
            return changed();
        }
    }
    return std::nullopt;
}

// MARK: - Capturing

void WorkspaceCUViewModel::applySnapshots(std::vector<WorkspaceCUSpaceSnapshots> snapshots) {
    std::set<std::string> captured;
    for (const auto& snapshot : snapshots) {
        captured.insert(snapshot.id());
    }
    const auto selected = selectedLiveOptionIDs_.get();
    std::set<std::string> missing;
    for (const auto& id : selected) {
        if (!captured.contains(id)) {
            missing.insert(id);
        }
    }
    std::vector<WorkspaceCUSpaceSnapshots> kept;
    // A chosen desktop that has gone stays listed, without windows, so it can still be shown and
    // deselected; one that was not chosen just drops out. With A and B chosen and a capture of B
    // and C, the list becomes B, C, A and A is missing.
    for (const auto& option : liveOptions_.get()) {
        auto id = option.id();
        if (selected.contains(id) && !captured.contains(id)) {
            kept.push_back({option.space, option.display, {}, {}});
        }
    }
    // Automatic choosing is for create mode only. When a profile is being updated, new desktops
    // wait for the user.
    const bool autoChoose = !isUpdating() && !snapshots.empty();
    auto newlySelected = selected;
    if (autoChoose) {
        for (const auto& snapshot : snapshots) {
            auto id = snapshot.id();
            // The insert comes first so that an empty desktop is remembered too. Each desktop gets
            // one chance: one the user deselected is not chosen again, nor is one first seen empty
            // that gains windows later.
            if (initializedOptionIDs_.insert(id).second && !snapshot.windows.empty()) {
                newlySelected.insert(id);
            }
        }
    }
    // This moves the capture away, so the loops reading it have to come before.
    auto options = std::move(snapshots);
    options.insert(options.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    assignIfChanged(missingLiveOptionIDs_, std::move(missing));
    assignIfChanged(liveOptions_, std::move(options));
    assignIfChanged(selectedLiveOptionIDs_, std::move(newlySelected));
}

Concurrency::Task<void> WorkspaceCUViewModel::refresh() {
    auto self = shared_from_this();
    auto snapshots = co_await captureLiveSpaceSnapshots();
    // The task may be cancelled while the capture is running, and its result is then dropped.
    if (!Concurrency::isCancelled()) {
        applySnapshots(std::move(snapshots));
    }
}

Concurrency::Task<void> WorkspaceCUViewModel::poll(bool refreshFirst) {
    // The running task owns the model, so letting go of other pointers does not end the loop;
    // cancelling the task does.
    auto self = shared_from_this();
    if (refreshFirst && !Concurrency::isCancelled()) {
        co_await refresh();
    }
    while (!Concurrency::isCancelled()) {
        try {
            co_await Concurrency::sleep(pollInterval);
        } catch (const Concurrency::CancellationError&) {
            // Cancellation during the sleep is the normal way out, so it ends the task without an
            // error.
            co_return;
        }
        if (Concurrency::isCancelled()) {
            co_return;
        }
        auto snapshots = co_await captureLiveSpaceSnapshots();
        if (!Concurrency::isCancelled()) {
            applySnapshots(std::move(snapshots));
        }
    }
}

} // namespace Workspace
