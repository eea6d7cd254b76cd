/*
 * Restores saved profiles when the display they are bound to connects again, and gives the rest of
 * the controller its store, provider and window access. Monitor events update the connected and
 * pending display sets, then `handleDisplayConnectionChange` decides whether a pass is worthwhile.
 * A pass is a single main-actor task that uses up pending entries as it restores profiles, and
 * afterwards the decision is taken again if something changed. The store is held weakly, so
 * methods lock it first and do nothing, or fall back, once it is gone.
 */
#include "Workspace/Controller/WorkspaceController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"
#include "Workspace/Controller/WorkspaceRestoreFailures.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>

namespace Workspace {

namespace Logger = CoreSupport::Logger;
using WindowTools::DisplayConnectionMonitor;

namespace {

std::set<std::string> liveDisplayIdentifiersForAutoRestore() {
    std::set<std::string> identifiers;
    for (const auto& display : WorkspaceDisplaySnapshot::currentDisplays()) {
        identifiers.insert(display.displayIdentifier);
    }
    return identifiers;
}

// `std::includes` needs both ranges sorted the same way, which `std::set` guarantees. {A, B, C}
// includes {A, C}; an empty `members` is included in anything.
bool includesAll(const std::set<std::string>& container, const std::set<std::string>& members) {
    return std::includes(container.begin(), container.end(), members.begin(), members.end());
}

// The display that restores the profile on connection, when the profile may be restored automatically at all.
std::optional<std::string> autoRestoreDisplay(const WorkspaceProfile& profile, std::set<std::string>& required) {
    if (!profile.restoreOnDisplayConnection || profile.needsRerecord) {
        return std::nullopt;
    }
    required = profile.requiredDisplayIdentifiers();
    // An empty requirement would pass every `includesAll` check, so such a profile is ruled out
    // here rather than by the callers.
    if (required.empty()) {
        return std::nullopt;
    }
    return profile.restoreOnDisplayConnection;
}

} // namespace

// Instances must be owned by a `shared_ptr`, because the subscriptions and the task rely on
// `weak_from_this`.
std::shared_ptr<WorkspaceController> WorkspaceController::make(const std::shared_ptr<WorkspaceStore>& store,
                                                               std::shared_ptr<DisplayConnectionMonitor> monitor) {
    return std::make_shared<WorkspaceController>(Private{}, store, std::move(monitor));
}

void WorkspaceController::registerFactory() {
    WorkspaceStore::setControllerFactory([](const std::shared_ptr<WorkspaceStore>& store) { return make(store); });
}

// Keeps the runtime strongly but the store weakly, so the controller does not prolong the store's
// life. A null store is accepted and leaves the runtime null.
WorkspaceController::WorkspaceController(Private, const std::shared_ptr<WorkspaceStore>& store,
                                         std::shared_ptr<DisplayConnectionMonitor> monitor)
    : store_(store), runtime_(store ? store->runtime() : nullptr),
      displayConnectionMonitorOverride_(std::move(monitor)) {}

WorkspaceController::~WorkspaceController() {
    // A pass holds a strong reference while it runs, so destruction cannot cut into one. The
    // cancel serves a task that was spawned but has not locked its weak pointer yet.
    if (displayAutoRestoreTask_) {
        displayAutoRestoreTask_->cancel();
    }
}

std::shared_ptr<WorkspaceEnvironmentProvider> WorkspaceController::environmentProvider() const {
    if (auto store = store_.lock(); store && store->restoreConfiguration().provider) {
        return store->restoreConfiguration().provider;
    }
    return WorkspaceEnvironment::provider();
}

void WorkspaceController::showMessage(const std::string& message) const { environmentProvider()->showToast(message); }

void WorkspaceController::prepareRestoreWindowController() {
    // With no hook registered the pointer stays null, so a later call tries again.
    if (restoreWindowController_) {
        return;
    }
    if (auto store = store_.lock()) {
        restoreWindowController_ = WorkspaceUIHooks::makeRestoreWindowController(store->restorer());
    }
}

void WorkspaceController::closeCreateWorkspacePanel() { WorkspaceUIHooks::closeCreateWorkspacePanel(); }

// MARK: - Display auto-restore

std::shared_ptr<DisplayConnectionMonitor> WorkspaceController::displayMonitor() const {
    return displayConnectionMonitorOverride_ ? displayConnectionMonitorOverride_ : DisplayConnectionMonitor::shared();
}

void WorkspaceController::startDisplayAutoRestore() {
    auto store = store_.lock();
    // The subscription doubles as the "started" flag: a second start returns here and leaves the
    // display sets alone.
    if (!store || displayAutoRestoreSubscription_) {
        return;
    }
    auto monitor = displayMonitor();
    // The baseline must be in place before the first event. With {A} recorded here, a change to
    // {A, B} that names no new displays makes only B pending.
    connectedDisplayIdentifiers_ = monitor->connectedDisplayIdentifiers();
    std::weak_ptr<WorkspaceController> weak = weak_from_this();
    // A display that connects during a restore is not acted on at once, since the decision returns
    // early while the restorer is busy. The end of the restore is the moment to look again.
    restoreCompletionSubscription_ = store->restorer()->didFinishRestore().sink([weak](const Combine::Void&) {
        if (auto self = weak.lock()) {
            self->handleDisplayConnectionChange();
        }
    });
    displayAutoRestoreSubscription_ =
        monitor->changePublisher().sink([weak](const DisplayConnectionMonitor::Change& change) {
            if (auto self = weak.lock()) {
                // The sets come first, because the decision reads the pending set.
                self->updateConnectedDisplays(change.connectedDisplayIdentifiers,
                                              change.newlyConnectedDisplayIdentifiers);
                self->handleDisplayConnectionChange();
            }
        });
}

void WorkspaceController::stopDisplayAutoRestore() {
    restoreCompletionSubscription_ = {};
    displayAutoRestoreSubscription_ = {};
    // A running pass checks this set before each restore, so emptying it makes the pass skip its
    // remaining candidates. A restore already under way is not interrupted by this.
    pendingDisplayConnections_.clear();
    connectedDisplayIdentifiers_.clear();
}

// `newlyConnected` distinguishes unknown from none: without a value the new displays are worked
// out as a difference, while an empty set adds nothing. From {A} to {A, B}, the first case makes B
// pending and the second does not.
void WorkspaceController::updateConnectedDisplays(const std::set<std::string>& connected,
                                                  const std::optional<std::set<std::string>>& newlyConnected) {
    auto previous = std::move(connectedDisplayIdentifiers_);
    connectedDisplayIdentifiers_ = connected;
    std::set<std::string> newly;
    if (newlyConnected) {
        newly = *newlyConnected;
    } else {
        std::set_difference(connected.begin(), connected.end(), previous.begin(), previous.end(),
                            std::inserter(newly, newly.end()));
    }
    pendingDisplayConnections_.insert(newly.begin(), newly.end());
    // A display that went away before its profile was restored stops waiting; it becomes pending
    // again only when reported as new.
    std::erase_if(pendingDisplayConnections_, [&](const std::string& display) { return !connected.contains(display); });
}

void WorkspaceController::handleDisplayConnectionChange() {
    auto store = store_.lock();
    if (!store || !displayAutoRestoreSubscription_) {
        return;
    }
    if (displayAutoRestoreTask_) {
        // The running pass decides again when it ends.
        displayChangeDuringPass_ = true;
        return;
    }
    // Pending displays survive this return, and the restore completion subscription asks again
    // later.
    if (store->restorer()->isRestoring() || pendingDisplayConnections_.empty()) {
        return;
    }
    auto ready = displayMonitor()->readyDisplayIdentifiers();
    auto qualifies = [&](const WorkspaceProfile& profile) {
        std::set<std::string> required;
        auto display = autoRestoreDisplay(profile, required);
        return display && pendingDisplayConnections_.contains(*display) && ready.contains(*display) &&
               includesAll(ready, required);
    };
    const auto& profiles = store->profiles();
    // The same test the pass applies, made beforehand so that no task is spawned for nothing.
    if (std::none_of(profiles.begin(), profiles.end(), qualifies)) {
        return;
    }
    // Changes up to now are covered by the pass about to start; only later ones should count as
    // news.
    displayChangeDuringPass_ = false;
    std::weak_ptr<WorkspaceController> weak = weak_from_this();
    displayAutoRestoreTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Concurrency::Task<void> {
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        auto pendingBefore = self->pendingDisplayConnections_;
        // Readiness is read again, because displays may have changed between spawning the task and
        // running it.
        auto passing = self->restorePendingDisplayConnections(self->displayMonitor()->readyDisplayIdentifiers());
        co_await std::move(passing);
        // Must precede the new decision: with the handle still set,
        // `handleDisplayConnectionChange` would only raise the flag and return.
        self->displayAutoRestoreTask_.reset();
        // Only news can change the decision: deciding again on nothing new would start the same empty pass
        // forever when the screens and the monitor disagree.
        bool decideAgain = self->displayChangeDuringPass_ || self->pendingDisplayConnections_ != pendingBefore;
        self->displayChangeDuringPass_ = false;
        if (decideAgain) {
            self->handleDisplayConnectionChange();
        }
    });
}

// Works on its arguments alone. A profile bound to B that requires {A, B} qualifies with {A, B}
// connected and B pending, but not with only B connected.
std::vector<Foundation::UUID> WorkspaceController::autoRestoreCandidateIDs(const std::vector<WorkspaceProfile>& profiles,
                                                                          const std::set<std::string>& connected,
                                                                          const std::set<std::string>& pending) {
    std::vector<Foundation::UUID> ids;
    for (const auto& profile : profiles) {
        std::set<std::string> required;
        auto display = autoRestoreDisplay(profile, required);
        if (display && pending.contains(*display) && connected.contains(*display) && includesAll(connected, required)) {
            ids.push_back(profile.id);
        }
    }
    return ids;
}

Concurrency::Task<void>
WorkspaceController::restorePendingDisplayConnections(std::optional<std::set<std::string>> readyDisplayIdentifiers) {
    auto store = store_.lock();
    if (!store || Concurrency::isCancelled()) {
        co_return;
    }
    // While started, the monitor is the authority on what is connected; otherwise the current
    // display snapshot stands in.
    auto current = displayAutoRestoreSubscription_ ? displayMonitor()->connectedDisplayIdentifiers()
                                                   : liveDisplayIdentifiersForAutoRestore();
    // The explicit empty set, not a missing value, matters: this refresh may drop displays that
    // are gone but must not make any pending.
    updateConnectedDisplays(current, std::set<std::string>{});
    if (prepareDisplayAutoRestore_) {
        auto preparing = prepareDisplayAutoRestore_();
        co_await std::move(preparing);
    }
    // The hook may have suspended for a while, so cancellation is checked again before anything is
    // restored.
    if (Concurrency::isCancelled()) {
        co_return;
    }
    // Displays that connect during the pass are left for the next one. The loop also checks the
    // current set, so an entry used up earlier is not used twice: if P and Q are both bound to A,
    // restoring P removes A and Q is skipped, unless A connects again meanwhile.
    auto pendingAtStart = pendingDisplayConnections_;
    auto candidates = autoRestoreCandidateIDs(store->profiles(), connectedDisplayIdentifiers_, pendingAtStart);
    for (const auto& candidate : candidates) {
        if (Concurrency::isCancelled()) {
            co_return;
        }
        // Read anew for each candidate, because the previous restore suspended and displays may
        // have changed since.
        auto liveDisplays = liveDisplayIdentifiersForAutoRestore();
        auto ready = displayAutoRestoreSubscription_ ? displayMonitor()->readyDisplayIdentifiers()
                                                     : readyDisplayIdentifiers.value_or(liveDisplays);
        // Looked up again by id, as the list may have changed during an earlier restore. Neither
        // this reference nor the iterator is used after the `co_await` below.
        const auto& profiles = store->profiles();
        auto profile = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const WorkspaceProfile& each) { return each.id == candidate; });
        if (profile == profiles.end()) {
            continue;
        }
        std::set<std::string> required;
        auto display = autoRestoreDisplay(*profile, required);
        if (!display || !pendingAtStart.contains(*display) || !pendingDisplayConnections_.contains(*display) ||
            !liveDisplays.contains(*display) || !ready.contains(*display) || !includesAll(liveDisplays, required) ||
            !includesAll(ready, required)) {
            continue;
        }
        // Removed before the restore, not after, so that a reconnection arriving while it is
        // suspended adds a fresh entry that survives.
        pendingDisplayConnections_.erase(*display);
        std::exception_ptr failure;
        try {
            auto restoring = store->restorer()->restore(candidate, WorkspaceRestorePolicy::displayConnection);
            (void)co_await std::move(restoring);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            continue;
        }
        switch (classifyRestoreFailure(failure)) {
        // Ends the whole pass; the display stays used up and is not retried for this connection.
        case RestoreFailureKind::cancelled:
            co_return;
        // Another restore holds the restorer, so the connection is put back and tried again once
        // that restore reports its end.
        case RestoreFailureKind::inProgress:
            pendingDisplayConnections_.insert(*display);
            co_return;
        // A real failure costs only this profile: the loop goes on, and the display is not put
        // back, which avoids repeating the failure.
        case RestoreFailureKind::other:
            Logger::error("Display auto-restore failed:", restoreFailureDescription(failure));
            break;
        }
    }
    // Drops pending displays that no usable profile is bound to. With B and C pending and one
    // profile bound to B that still waits for A, C is dropped and B stays.
    std::set<std::string> bound;
    for (const auto& profile : store->profiles()) {
        if (!profile.needsRerecord && profile.restoreOnDisplayConnection) {
            bound.insert(*profile.restoreOnDisplayConnection);
        }
    }
    std::erase_if(pendingDisplayConnections_, [&](const std::string& display) { return !bound.contains(display); });
}

} // namespace Workspace
