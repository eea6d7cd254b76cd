#include "Workspace/Controller/WorkspaceController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Workspace/Controller/WorkspaceRestoreFailures.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>
#include <unordered_set>

namespace Workspace {

namespace Logger = CoreSupport::Logger;
using KeyboardShortcuts::CGEventDefaultTapHandler;
using KeyboardShortcuts::Shortcut;

namespace {

// Command, Shift, Option, Control, Function: the modifiers a key press is matched on. Stored shortcuts may carry
// more bits, which matching ignores, so two shortcuts differing only there are one key.
constexpr std::int64_t matchedShortcutModifiers = 0x100 | 0x200 | 0x800 | 0x1000 | 0x20000;

Shortcut matchedShortcut(const Shortcut& shortcut) {
    return Shortcut{shortcut.carbonKeyCode, shortcut.carbonModifiers & matchedShortcutModifiers};
}

// The tap thread only hands the work to the main actor: the controller is never locked there, so its last
// owner is never released on that thread.
std::function<void()> onMainActorForShortcut(std::weak_ptr<WorkspaceController> weak,
                                             std::function<Concurrency::Task<void>(std::weak_ptr<WorkspaceController>)>
                                                 work) {
    return [weak = std::move(weak), work = std::move(work)] {
        Concurrency::spawn(Concurrency::MainActor::shared(), [weak, work]() -> Concurrency::Task<void> {
            auto running = work(weak);
            co_await std::move(running);
        });
    };
}

Concurrency::Task<void> restoreProfileForShortcut(std::weak_ptr<WorkspaceController> weak, Foundation::UUID profileID) {
    std::shared_ptr<WorkspaceStore> store;
    if (auto controller = weak.lock()) {
        store = controller->store();
    }
    if (!store) {
        co_return;
    }
    const auto& profiles = store->profiles();
    if (std::none_of(profiles.begin(), profiles.end(),
                     [&](const WorkspaceProfile& profile) { return profile.id == profileID; })) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto restoring = store->restorer()->restore(profileID, WorkspaceRestorePolicy::completeWorkspace);
        (void)co_await std::move(restoring);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && classifyRestoreFailure(failure) == RestoreFailureKind::other) {
        Logger::error("Profile shortcut restore failed:", restoreFailureDescription(failure));
    }
}

} // namespace

void WorkspaceController::registerProfileShortcuts() {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    std::weak_ptr<WorkspaceController> weak = weak_from_this();
    if (!profileShortcutsSubscription_) {
        profileShortcutsSubscription_ = store->profilesDidChange().sink([weak](const Combine::Void&) {
            if (auto self = weak.lock()) {
                self->registerProfileShortcuts();
            }
        });
    }
    std::unordered_set<Shortcut> seen;
    std::vector<std::shared_ptr<CGEventDefaultTapHandler>> handlers;
    auto add = [&](const std::optional<Shortcut>& stored, std::function<void()> action) {
        if (!stored) {
            return;
        }
        auto shortcut = matchedShortcut(*stored);
        if (seen.insert(shortcut).second) {
            handlers.push_back(CGEventDefaultTapHandler::make(shortcut, false, std::move(action)));
        }
    };
    for (const auto& profile : store->profiles()) {
        auto profileID = profile.id;
        add(profile.shortcut, onMainActorForShortcut(weak, [profileID](std::weak_ptr<WorkspaceController> controller) {
                return restoreProfileForShortcut(std::move(controller), profileID);
            }));
    }
    auto stash = environmentProvider()->stashConfiguration();
    add(stash.stashShortcut,
        onMainActorForShortcut(weak, [](std::weak_ptr<WorkspaceController> controller) -> Concurrency::Task<void> {
            if (auto self = controller.lock()) {
                self->showStashConfirmation();
            }
            co_return;
        }));
    add(stash.resumeShortcut,
        onMainActorForShortcut(weak, [](std::weak_ptr<WorkspaceController> controller) -> Concurrency::Task<void> {
            if (auto self = controller.lock()) {
                self->resumeStash();
            }
            co_return;
        }));
    // The old handlers unregister as they go.
    profileShortcutHandlers_ = std::move(handlers);
}

void WorkspaceController::stopProfileShortcuts() {
    profileShortcutsSubscription_ = {};
    profileShortcutHandlers_.clear();
}

} // namespace Workspace
