/*
 * Ties the workspace engine to the application and switches its services on and off. make builds
 * the controller, then the environment that refers back to it, and installs that as the engine's
 * provider, so later engine calls find their host. start hooks up the store's controller, the
 * stage rail and the preference subscriptions; stop undoes this and cancels restores, after which
 * start may run again. Callbacks and tasks hold the controller weakly, so a restore or refresh in
 * progress does not prolong its life.
 */
#include "Deskloom/DeskloomWorkspaceController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Deskloom {

std::shared_ptr<DeskloomWorkspaceController>
DeskloomWorkspaceController::make(std::shared_ptr<DeskloomPreferences> preferences,
                                  std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences,
                                  PrepareInteraction prepareInteraction, Parts parts) {
    auto controller = std::make_shared<DeskloomWorkspaceController>(
        Private{}, std::move(preferences), std::move(profilesPreferences), std::move(prepareInteraction),
        std::move(parts));
    // The provider's settings opener holds the controller weakly, so it is made once the controller exists.
    std::weak_ptr<DeskloomWorkspaceController> weak = controller;
    auto client = controller->parts_.client ? controller->parts_.client
                                            : DeskloomWorkspaceEnvironmentProvider::makeClient();
    // The controller owns the provider, which is given this callback: a strong pointer in it would
    // close a ring, and neither would be freed.
    controller->environment_ = DeskloomWorkspaceEnvironmentProvider::make(
        std::move(client), controller->preferences_,
        [weak] {
            if (auto self = weak.lock()) {
                self->openSettingsPage();
            }
        },
        controller->profilesPreferences_, controller->parts_.engineToastPresenter);
    // From here on every part of the engine that asks its host anything reaches this provider.
    Workspace::WorkspaceEnvironment::setProvider(controller->environment_);
    return controller;
}

// environment_ stays null until make sets it. The continuity controller is chosen in the body
// because parts_ is declared last and so initialised last; a member initialiser would read parts_
// before it exists.
DeskloomWorkspaceController::DeskloomWorkspaceController(
    Private, std::shared_ptr<DeskloomPreferences> preferences,
    std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences,
    PrepareInteraction prepareInteraction, Parts parts)
    : preferences_(std::move(preferences)), profilesPreferences_(std::move(profilesPreferences)),
      prepareInteraction_(std::move(prepareInteraction)), parts_(std::move(parts)) {
    // Built now, monitoring only once the preference says so.
    spaceContinuityController_ = parts_.spaceContinuityController ? parts_.spaceContinuityController
                                                                  : DeskloomContinuityController::makeStandard();
}

// Can be reached with restores still running, since their tasks do not own the controller. Each is
// asked to stop, and later finds no controller to remove its entry from.
DeskloomWorkspaceController::~DeskloomWorkspaceController() {
    for (auto& [key, task] : restoreTasks_) {
        task.cancel();
    }
}

std::shared_ptr<Workspace::WorkspaceStore> DeskloomWorkspaceController::store() const {
    return parts_.store ? parts_.store : Workspace::WorkspaceStore::shared();
}

std::shared_ptr<Workspace::WorkspacePreviewWindowController> DeskloomWorkspaceController::stageRail() const {
    return parts_.stageRail ? parts_.stageRail : Workspace::WorkspacePreviewWindowController::shared();
}

void DeskloomWorkspaceController::start() {
    if (isStarted_) {
        return;
    }
    isStarted_ = true;
    std::weak_ptr<DeskloomWorkspaceController> weak = weak_from_this();
    auto store = this->store();
    if (auto workspaceController = store->controller()) {
        workspaceController->prepareRestoreWindowController();
        workspaceController->registerProfileShortcuts();
        // Continuity reconciles the displays before a profile is restored for a reconnected one.
        workspaceController->setPrepareDisplayAutoRestore([weak]() -> Concurrency::Task<void> {
            auto self = weak.lock();
            if (!self) {
                co_return;
            }
            auto continuity = self->spaceContinuityController_;
            // Let go before the wait: only the continuity controller has to outlive the refresh,
            // not this one.
            self.reset();
            co_await continuity->refreshNow();
        });
        // Started only once the hook above is in place, so the first automatic restore already
        // waits for continuity.
        workspaceController->startDisplayAutoRestore();
    }
    stageRail()->activate(store);

    // Subscribed ahead of the preference below, which can start continuity at once, so no success
    // is posted before someone listens.
    subscriptions_.push_back(
        Foundation::NotificationCenter::defaultCenter()
            .publisher(std::string(DeskloomContinuityController::restoreSucceededNotification))
            .sink([weak](const Foundation::Notification& notification) {
                if (auto self = weak.lock()) {
                    self->showRestoreSucceededToast(notification);
                }
            }));
    // The current value is put in front, so continuity is set on subscribing. With true now and
    // then true, true, false published, it starts once and stops once.
    subscriptions_.push_back(preferences_->changes()
                                 .map([](const DeskloomPreference& value) { return value.isSpaceContinuityEnabled; })
                                 .prepend(preferences_->value().isSpaceContinuityEnabled)
                                 .removeDuplicates()
                                 .sink([weak](bool enabled) {
                                     if (auto self = weak.lock()) {
                                         self->setSpaceContinuityEnabled(enabled);
                                     }
                                 }));
    // No current value is put in front, as activate has just run. The first published change
    // passes even with the same stage, since there is nothing earlier to compare it with.
    subscriptions_.push_back(preferences_->changes()
                                 .map([](const DeskloomPreference& value) { return value.workspaceStage; })
                                 .removeDuplicates()
                                 .sink([weak](const DeskloomPreference::WorkspaceStage&) {
                                     if (auto self = weak.lock()) {
                                         self->stageRail()->applyConfiguration();
                                     }
                                 }));
    subscriptions_.push_back(preferences_->changes()
                                 .map([](const DeskloomPreference& value) { return value.stash; })
                                 .removeDuplicates()
                                 .sink([weak](const DeskloomPreference::Stash&) {
                                     auto self = weak.lock();
                                     if (!self) {
                                         return;
                                     }
                                     if (auto workspaceController = self->store()->controller()) {
                                         workspaceController->registerProfileShortcuts();
                                     }
                                 }));
}

// The part before the check runs even when never started, since restoreProfile and
// setSpaceContinuityEnabled can be called without start. Cancelling only asks: runningRestoreCount
// can still count entries until their tasks end.
void DeskloomWorkspaceController::stop() {
    // Each task removes its own entry when it ends.
    for (auto& [key, task] : restoreTasks_) {
        task.cancel();
    }
    spaceContinuityController_->stop();
    environment_->resetLayoutSession();
    if (!isStarted_) {
        return;
    }
    isStarted_ = false;
    // Dropped before the rest is taken down, so a preference change cannot register shortcuts or
    // reconfigure the rail again.
    subscriptions_.clear();
    if (auto workspaceController = store()->controller()) {
        workspaceController->stopProfileShortcuts();
        workspaceController->stopDisplayAutoRestore();
        workspaceController->setPrepareDisplayAutoRestore({});
        stageRail()->deactivate();
        workspaceController->closeCreateWorkspacePanel();
        workspaceController->closeStashNoteEditor();
    } else {
        stageRail()->deactivate();
    }
}

void DeskloomWorkspaceController::setSpaceContinuityEnabled(bool enabled) {
    if (enabled) {
        spaceContinuityController_->start();
    } else {
        spaceContinuityController_->stop();
    }
}

// Only the prefix is looked up for translation. Source Left and target Right give "Desktops
// restored: Left → Right".
std::string
DeskloomWorkspaceController::restoreSucceededMessage(const DeskloomContinuityController::RestoreSucceededInfo& info) {
    return Foundation::localizedString("Desktops restored: ") + info.sourceDisplayName + " \u2192 " +
           info.targetDisplayName;
}

void DeskloomWorkspaceController::showRestoreSucceededToast(const Foundation::Notification& notification) {
    // The subscription takes this notification from any sender; those of another continuity
    // controller are not shown here.
    if (notification.object != spaceContinuityController_.get()) {
        return;
    }
    const auto* info = notification.objectForKey<DeskloomContinuityController::RestoreSucceededInfo>(
        std::string(DeskloomContinuityController::restoreSucceededInfoKey));
    if (!info) {
        return;
    }
    auto message = restoreSucceededMessage(*info);
    for (const auto& screen : NSScreen::screens()) {
        auto identifier = WindowTools::displayIdentifier(*screen);
        // Both displays of the move get the toast if connected: with screens A, B and C and a move
        // from A to B, C is passed over, and with A unplugged only B shows it.
        if (identifier != info->sourceDisplayIdentifier && identifier != info->targetDisplayIdentifier) {
            continue;
        }
        if (parts_.continuityToastPresenter) {
            parts_.continuityToastPresenter(message, screen);
        } else {
            CoreSupport::Logger::info(message);
        }
    }
}

void DeskloomWorkspaceController::restoreProfile(Foundation::UUID profileID) {
    // An absent gate refuses just like one that returns false, so nothing is restored unless a
    // gate was supplied.
    if (!prepareInteraction_ || !prepareInteraction_()) {
        return;
    }
    // A key for the run, not the profile's: two restores of one profile need separate entries, or
    // the first to end would remove the other's.
    const Foundation::UUID key;
    std::weak_ptr<DeskloomWorkspaceController> weak = weak_from_this();
    auto restorer = store()->restorer();
    auto task = Concurrency::spawn(
        Concurrency::MainActor::shared(), [weak, key, profileID, restorer]() -> Concurrency::Task<void> {
            auto removeEntry = [weak, key] {
                if (auto self = weak.lock()) {
                    self->restoreTasks_.erase(key);
                }
            };
            // A stop between the spawn and the task's first step lands here, before the restore
            // has begun.
            if (Concurrency::isCancelled() || !restorer) {
                removeEntry();
                co_return;
            }
            try {
                co_await restorer->restore(profileID, Workspace::WorkspaceRestorePolicy::completeWorkspace);
            } catch (const Workspace::WorkspaceRestoreError& error) {
                // A cancelled restore and one refused because another is running are expected
                // ends, so they are not logged.
                if (!error.as<Workspace::WorkspaceRestoreError::Cancelled>() &&
                    !error.as<Workspace::WorkspaceRestoreError::RestoreInProgress>()) {
                    CoreSupport::Logger::error(error.errorDescription());
                }
            } catch (const Concurrency::CancellationError&) {
            } catch (const std::exception& error) {
                CoreSupport::Logger::error(error.what());
            }
            // Reached after success and after each error caught above, so the count of running
            // restores falls whichever way it ended.
            removeEntry();
        });
    // A task that already ended has removed nothing yet: it runs on the main actor after this returns.
    restoreTasks_.emplace(key, std::move(task));
}

void DeskloomWorkspaceController::openSettingsPage() {
    if (!prepareInteraction_ || !prepareInteraction_()) {
        return;
    }
    // The gate has already been asked by here; without an opener nothing further happens.
    if (parts_.settingsPageOpener) {
        parts_.settingsPageOpener(store());
    }
}

} // namespace Deskloom
