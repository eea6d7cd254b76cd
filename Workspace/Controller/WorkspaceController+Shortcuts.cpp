/*
 * Keeps the global keyboard shortcuts in step with the stored profiles and the stash
 * configuration. `registerProfileShortcuts` builds a complete new set of event-tap handlers and
 * swaps it in, and its subscription runs it again on each profile change. A pressed shortcut only
 * starts a main-actor task, which looks up the controller and the store afresh before it acts.
 * `stopProfileShortcuts` drops both the subscription and the handlers.
 */
#include "Workspace/Controller/WorkspaceController.hpp"

#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "KeyboardShortcuts/Model/Shortcut+Matching.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Workspace/Controller/WorkspaceRestoreFailures.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>
#include <unordered_set>

namespace Workspace {

using KeyboardShortcuts::CGEventDefaultTapHandler;
using KeyboardShortcuts::Shortcut;
using KeyboardShortcuts::matchedShortcut;

namespace {

// The tap thread only hands the work to the main actor: the controller is never locked there, so its last
// owner is never released on that thread.
std::function<void()>
onMainActorForShortcut(std::weak_ptr<WorkspaceController> weak,
                       std::function<Concurrency::Task<void>(std::weak_ptr<WorkspaceController>)> work) {
    return [weak = std::move(weak), work = std::move(work)] {
        // Both values are copied and not moved into the task, because the same shortcut can fire
        // many times.
        Concurrency::spawn(Concurrency::MainActor::shared(), [weak, work]() -> Concurrency::Task<void> {
            auto running = work(weak);
            co_await std::move(running);
        });
    };
}

// The controller is locked only long enough to fetch its store, so a long restore keeps the store
// alive but not the controller.
Concurrency::Task<void> restoreProfileForShortcut(std::weak_ptr<WorkspaceController> weak,
                                                  Foundation::UUID profileID) {
    std::shared_ptr<WorkspaceStore> store;
    if (auto controller = weak.lock()) {
        store = controller->store();
    }
    if (!store) {
        co_return;
    }
    const auto& profiles = store->profiles();
    // The profile may have been deleted between the key press and this task, and then the shortcut
    // does nothing.
    if (std::none_of(profiles.begin(), profiles.end(),
                     [&](const WorkspaceProfile& profile) { return profile.id == profileID; })) {
        co_return;
    }
    auto restoring = restoreProfileForUserRequest(store, profileID, "Profile shortcut restore failed:");
    co_await std::move(restoring);
}

} // namespace

void WorkspaceController::registerProfileShortcuts() {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    std::weak_ptr<WorkspaceController> weak = weak_from_this();
    // Subscribes only on the first run. The subscription calls this method again, so without the
    // check each profile change would add another one.
    if (!profileShortcutsSubscription_) {
        profileShortcutsSubscription_ = store->profilesDidChange().sink([weak](const Combine::Void&) {
            if (auto self = weak.lock()) {
                self->registerProfileShortcuts();
            }
        });
    }
    // The first user of a shortcut keeps it: profiles in stored order, then stash, then resume. If
    // the second profile and the stash command share a shortcut, the profile gets it and the stash
    // command gets no handler.
    std::unordered_set<Shortcut> seen;
    // Collected apart from the member, so the previous handlers stay in place until the whole new
    // set is ready.
    std::vector<std::shared_ptr<CGEventDefaultTapHandler>> handlers;
    auto add = [&](const std::optional<Shortcut>& stored, std::function<void()> action) {
        if (!stored) {
            return;
        }
        // Converted before the duplicate check, so that shortcuts are compared in the same form in
        // which they are registered.
        auto shortcut = matchedShortcut(*stored);
        if (seen.insert(shortcut).second) {
            handlers.push_back(CGEventDefaultTapHandler::make(shortcut, false, std::move(action)));
        }
    };
    for (const auto& profile : store->profiles()) {
        auto profileID = profile.id;
        add(profile.shortcut,
            onMainActorForShortcut(weak, [profileID](std::weak_ptr<WorkspaceController> controller) {
                return restoreProfileForShortcut(std::move(controller), profileID);
            }));
    }
    // Read anew on every run, so a re-registration also picks up changed stash shortcuts.
    auto stash = environmentProvider()->stashConfiguration();
    add(stash.stashShortcut,
        onMainActorForShortcut(weak,
                               [](std::weak_ptr<WorkspaceController> controller) -> Concurrency::Task<void> {
                                   if (auto self = controller.lock()) {
                                       self->showStashConfirmation();
                                   }
                                   co_return;
                               }));
    add(stash.resumeShortcut,
        onMainActorForShortcut(weak,
                               [](std::weak_ptr<WorkspaceController> controller) -> Concurrency::Task<void> {
                                   if (auto self = controller.lock()) {
                                       self->resumeStash();
                                   }
                                   co_return;
                               }));
    // The old handlers unregister as they go.
    profileShortcutHandlers_ = std::move(handlers);
}

void WorkspaceController::stopProfileShortcuts() {
    // The subscription goes first, so that no profile change can register handlers again. Emptying
    // it also lets a later `registerProfileShortcuts` subscribe once more.
    profileShortcutsSubscription_ = {};
    profileShortcutHandlers_.clear();
}

} // namespace Workspace
