/*
 * Tracks the current desktop of each display and publishes it as snapshots that also say whether
 * the value can be relied on yet. Desktop changes, Mission Control entry and exit, and readiness
 * changes arrive through subscribe; each handler updates the flags under lock_, then builds a
 * snapshot and passes it to publish, which stores and sends it. During Mission Control desktop
 * changes are only noted, and the exit refresh reports them later. Handlers call cancelRefreshTask
 * before starting a new phase, so an older refresh cannot publish over it.
 */
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/QuotedList.hpp"
#include "WindowTools/Monitoring/ResettableShared.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"

#include <algorithm>
#include <set>

namespace WindowTools {

namespace Logger = CoreSupport::Logger;

namespace {


std::string detail(const std::optional<DisplaySpace>& space) { return space ? space->description() : "nil"; }
std::string flag(bool value) { return value ? "true" : "false"; }

// Prints both the live and the last known desktop, because entry states taken outside the normal
// phases carry only the latter.
std::string entryStatesList(const std::map<std::string, ScreenSpaceState>& states) {
    std::vector<std::string> items;
    for (const auto& entry : states) {
        const auto& state = entry.second;
        items.push_back("display:" + state.displayIdentifier + " phase:" + description(state.phase) +
                        " space:" + detail(state.space) + " last:" + detail(state.lastKnownSpace));
    }
    return quotedList(items);
}

} // namespace

// MARK: - Values

std::string description(ScreenSpacePhase phase) {
    switch (phase) {
    case ScreenSpacePhase::normal:
        return "normal";
    case ScreenSpacePhase::missionControl:
        return "missionControl";
    case ScreenSpacePhase::resolvingAfterMissionControl:
        return "resolvingAfterMissionControl";
    case ScreenSpacePhase::missionControlExited:
        return "missionControlExited";
    case ScreenSpacePhase::unavailable:
        return "unavailable";
    }
    return "unavailable";
}

std::string ScreenSpaceSnapshotReason::description() const {
    switch (kind) {
    case Kind::initial:
        return "initial";
    case Kind::activeSpaceDidChange:
        return "activeSpaceDidChange";
    case Kind::missionControlDidEnter:
        return "missionControlDidEnter";
    case Kind::missionControlExitResolving:
        return "missionControlExitResolving";
    case Kind::missionControlDidExit:
        return "missionControlDidExit";
    case Kind::windowManagementReadinessChanged:
        return std::string("windowManagementReadinessChanged(isReady: ") + flag(isReady) + ")";
    }
    return "initial";
}

std::string ScreenSpaceActiveChangeAction::description() const {
    // The qualification is needed: inside this member, plain description would find the member
    // itself and hide the free function.
    return deferUntilMissionControlExit ? "deferUntilMissionControlExit"
                                        : "publish(" + WindowTools::description(phase) + ")";
}

// Falls back to the last known desktop, so a display in Mission Control still reports a UUID
// although its space is empty. The result is empty only when no desktop has been recorded for it.
std::optional<std::string> ScreenSpaceState::spaceUUID() const {
    if (space) {
        return space->uuid();
    }
    if (lastKnownSpace) {
        return lastKnownSpace->uuid();
    }
    return std::nullopt;
}

// The map iterates in key order, so the states come out sorted by display identifier without a
// separate sort.
std::vector<ScreenSpaceState> ScreenSpaceSnapshot::sortedStates() const {
    std::vector<ScreenSpaceState> states;
    for (const auto& entry : statesByDisplayIdentifier) {
        states.push_back(entry.second);
    }
    return states;
}

std::optional<ScreenSpaceState> ScreenSpaceSnapshot::state(const std::string& displayIdentifier) const {
    auto found = statesByDisplayIdentifier.find(displayIdentifier);
    return found == statesByDisplayIdentifier.end() ? std::nullopt : std::optional<ScreenSpaceState>(found->second);
}

namespace {
// False for a snapshot without displays, which therefore never counts as being in Mission Control.
bool anyPhase(const ScreenSpaceSnapshot& snapshot, std::initializer_list<ScreenSpacePhase> phases) {
    return std::any_of(snapshot.statesByDisplayIdentifier.begin(), snapshot.statesByDisplayIdentifier.end(),
                       [&](const auto& entry) {
                           return std::find(phases.begin(), phases.end(), entry.second.phase) != phases.end();
                       });
}
} // namespace

bool ScreenSpaceSnapshot::isInMissionControlState() const {
    return anyPhase(*this, {ScreenSpacePhase::missionControl, ScreenSpacePhase::resolvingAfterMissionControl});
}

// Tells subscribers whether the desktops are final or may still be corrected. The reason decides
// first and the phases refine it: activeSpaceDidChange is settled in the normal phase, but the
// same reason published during an exit carries the resolving phase and is not.
bool ScreenSpaceSnapshot::isSettled() const {
    using Kind = ScreenSpaceSnapshotReason::Kind;
    switch (reason.kind) {
    case Kind::initial:
        return true;
    case Kind::activeSpaceDidChange:
        return !isInMissionControlState();
    case Kind::missionControlDidEnter:
    case Kind::missionControlExitResolving:
        return false;
    case Kind::missionControlDidExit:
        return !anyPhase(*this, {ScreenSpacePhase::resolvingAfterMissionControl});
    case Kind::windowManagementReadinessChanged:
        return reason.isReady;
    }
    return false;
}

// Separates the end of an exit from its provisional snapshots, which carry
// missionControlExitResolving or activeSpaceDidChange as their reason.
bool ScreenSpaceSnapshot::isResolvedMissionControlExit() const {
    return reason.kind == ScreenSpaceSnapshotReason::Kind::missionControlDidExit && isSettled();
}

void ScreenSpaceStateObserver::logInfo(const std::string& message, const char* function) {
    Logger::infoAt(Logger::items(message), " ",
                   CoreSupport::LogSite{"WindowTools/ScreenSpaceStateObserver", function, __LINE__});
}

// MARK: - Creation

std::shared_ptr<ScreenSpaceStateObserver> ScreenSpaceStateObserver::shared() {
    return sharedSlot<ScreenSpaceStateObserver>().get([] { return make(defaultInputs()); });
}

void ScreenSpaceStateObserver::resetSharedForTesting() { sharedSlot<ScreenSpaceStateObserver>().reset(); }

ScreenSpaceStateObserver::Inputs ScreenSpaceStateObserver::defaultInputs() {
    auto missionControl = MissionControlObserver::shared();
    Inputs inputs;
    // Sampled once, to choose the starting phase; after that the enter and exit publishers keep
    // the flag current.
    inputs.isMissionControlActive = missionControl->isActive();
    inputs.activeSpaceChanges = NSWorkspace::sharedWorkspace()
                                    .notificationCenter()
                                    .publisher(NSWorkspaceActiveSpaceDidChangeNotification)
                                    .map([](const Foundation::Notification&) { return Combine::Void{}; });
    inputs.missionControlEnter = missionControl->enterPublisher();
    inputs.missionControlExit = missionControl->exitPublisher();
    // Reduced to ready or not before duplicates are removed, so a state change that leaves
    // readiness the same triggers nothing. The first value is dropped because it is the starting
    // point, not a change: false, false, true delivers just true.
    inputs.readinessChanges = WindowManagementReadiness::shared()
                                  ->statePublisher()
                                  .map([](WMReadinessState state) { return isReady(state); })
                                  .removeDuplicates()
                                  .dropFirst();
    inputs.displayStateProvider = resolveDisplayStates;
    inputs.sleep = [](Concurrency::Duration duration) -> Concurrency::Task<void> {
        co_await Concurrency::sleep(duration);
    };
    inputs.now = [] { return Foundation::Date::now(); };
    return inputs;
}

std::shared_ptr<ScreenSpaceStateObserver> ScreenSpaceStateObserver::make(Inputs inputs) {
    // The constructor gets a copy of the inputs and moves from that, which leaves the publishers
    // here intact for subscribe. Subscribing has to wait until the shared_ptr exists, because
    // weak_from_this is empty inside the constructor.
    auto observer = std::make_shared<ScreenSpaceStateObserver>(Private{}, inputs);
    observer->subscribe(inputs);
    return observer;
}

namespace {

// Sorting lets two readings of the same displays compare equal even if the provider lists them in
// another order, which the stable-sample count relies on. A missing provider reads as no displays.
std::vector<ScreenSpaceResolvedDisplay> sortedReading(const std::function<std::vector<ScreenSpaceResolvedDisplay>()>& provider) {
    auto displays = provider ? provider() : std::vector<ScreenSpaceResolvedDisplay>();
    std::stable_sort(displays.begin(), displays.end(),
                     [](const auto& a, const auto& b) { return a.displayIdentifier < b.displayIdentifier; });
    return displays;
}

// There is no earlier state to fall back on, so a display without a reading starts with no last
// known desktop. If Mission Control is already open, the desktops that were read go into
// lastKnownSpace and space stays empty.
ScreenSpaceSnapshot initialSnapshot(const ScreenSpaceStateObserver::Inputs& inputs) {
    auto phase = inputs.isMissionControlActive ? ScreenSpacePhase::missionControl : ScreenSpacePhase::normal;
    ScreenSpaceSnapshot initial;
    for (const auto& display : sortedReading(inputs.displayStateProvider)) {
        initial.statesByDisplayIdentifier[display.displayIdentifier] =
            ScreenSpaceStateObserver::makeState(display, std::nullopt, phase);
    }
    initial.updatedAt = inputs.now ? inputs.now() : Foundation::Date::now();
    return initial;
}

} // namespace

// Members are initialised in declaration order, so snapshotSubject_ must stay declared before the
// fields that move out of inputs and before currentSnapshot_. Copying the subject's value means
// the displays are read once and both start out identical.
ScreenSpaceStateObserver::ScreenSpaceStateObserver(Private, Inputs inputs)
    : snapshotSubject_(initialSnapshot(inputs)), displayStateProvider_(std::move(inputs.displayStateProvider)),
      refreshPolicy_(inputs.refreshPolicy), sleep_(std::move(inputs.sleep)), now_(std::move(inputs.now)),
      currentSnapshot_(snapshotSubject_.value()), isMissionControlActive_(inputs.isMissionControlActive) {}

ScreenSpaceStateObserver::~ScreenSpaceStateObserver() { cancelRefreshTask(); }

void ScreenSpaceStateObserver::subscribe(Inputs& inputs) {
    std::weak_ptr<ScreenSpaceStateObserver> weak = weak_from_this();
    // Wraps a handler so that the subscription holds the observer weakly. The observer owns these
    // subscriptions, so a strong capture would keep it alive forever; the lock also keeps it alive
    // while the handler runs.
    auto on = [weak](void (ScreenSpaceStateObserver::*handler)()) {
        return [weak, handler] {
            if (auto observer = weak.lock()) {
                (observer.get()->*handler)();
            }
        };
    };
    cancellables_.push_back(inputs.activeSpaceChanges.sink(on(&ScreenSpaceStateObserver::handleActiveSpaceDidChange)));
    cancellables_.push_back(inputs.missionControlEnter.sink(on(&ScreenSpaceStateObserver::handleMissionControlEnter)));
    cancellables_.push_back(inputs.missionControlExit.sink(on(&ScreenSpaceStateObserver::handleMissionControlExit)));
    cancellables_.push_back(inputs.readinessChanges.sink([weak](bool isReady) {
        if (auto observer = weak.lock()) {
            observer->handleWindowManagementReadinessChange(isReady);
        }
    }));
}

// MARK: - Reading

ScreenSpaceSnapshot ScreenSpaceStateObserver::snapshot() const {
    // Returns a copy taken under the lock, so callers can examine it while newer snapshots are
    // being published.
    std::lock_guard lock(lock_);
    return currentSnapshot_;
}

Combine::AnyPublisher<ScreenSpaceSnapshot> ScreenSpaceStateObserver::snapshotPublisher() const {
    return snapshotSubject_.eraseToAnyPublisher();
}

bool ScreenSpaceStateObserver::isInMissionControlState() const { return snapshot().isInMissionControlState(); }

std::optional<ScreenSpaceState> ScreenSpaceStateObserver::state(const std::string& displayIdentifier) const {
    return snapshot().state(displayIdentifier);
}

std::optional<ScreenSpaceState> ScreenSpaceStateObserver::state(const NSScreen& screen) const {
    return state(displayIdentifier(screen));
}

std::optional<std::string> ScreenSpaceStateObserver::spaceUUID(const std::string& displayIdentifier) const {
    auto found = state(displayIdentifier);
    return found ? found->spaceUUID() : std::nullopt;
}

Combine::AnyPublisher<std::optional<ScreenSpaceState>>
ScreenSpaceStateObserver::statePublisher(const std::string& displayIdentifier) const {
    // Yields no value while the display is missing from the snapshot. Snapshots that changed only
    // some other display are filtered out as duplicates.
    return snapshotPublisher()
        .map([displayIdentifier](const ScreenSpaceSnapshot& snapshot) { return snapshot.state(displayIdentifier); })
        .removeDuplicates();
}

Combine::AnyPublisher<std::optional<std::string>>
ScreenSpaceStateObserver::spaceUUIDPublisher(const std::string& displayIdentifier) const {
    // Duplicates are removed a second time because states can differ while the UUID stays the
    // same: entering Mission Control changes phase and space, but spaceUUID still gives the last
    // known desktop.
    return statePublisher(displayIdentifier)
        .map([](const std::optional<ScreenSpaceState>& state) {
            return state ? state->spaceUUID() : std::optional<std::string>();
        })
        .removeDuplicates();
}

std::vector<ScreenSpaceResolvedDisplay> ScreenSpaceStateObserver::resolveDisplayStates() {
    std::vector<ScreenSpaceResolvedDisplay> displays;
    for (const auto& screen : NSScreen::screens()) {
        auto identifier = displayIdentifier(*screen);
        auto tables = DisplaySpacesCache::shared().refreshNow();
        auto entry = std::find_if(tables.begin(), tables.end(),
                                  [&](const DisplaySpaces& spaces) { return spaces.displayIdentifier == identifier; });
        // A screen with no matching table is still listed, without a desktop, so makeState can
        // mark it unavailable and keep its last known one.
        displays.push_back(ScreenSpaceResolvedDisplay{
            identifier, entry == tables.end() ? std::nullopt : std::optional<DisplaySpace>(entry->currentSpace)});
    }
    std::stable_sort(displays.begin(), displays.end(),
                     [](const auto& a, const auto& b) { return a.displayIdentifier < b.displayIdentifier; });
    return displays;
}

std::vector<ScreenSpaceResolvedDisplay> ScreenSpaceStateObserver::readDisplays() const {
    return sortedReading(displayStateProvider_);
}

// Only the normal and exited phases expose a live desktop; in the others the reading goes to
// lastKnownSpace alone. Reading desktop 5 in the normal phase sets both fields to 5, and while
// resolving it sets just lastKnownSpace. With no reading in the normal phase, the phase becomes
// unavailable and lastKnownSpace comes from the previous state.
ScreenSpaceState ScreenSpaceStateObserver::makeState(const ScreenSpaceResolvedDisplay& display,
                                                     const std::optional<ScreenSpaceState>& previous,
                                                     ScreenSpacePhase phase) {
    ScreenSpaceState state;
    state.displayIdentifier = display.displayIdentifier;
    if (display.space) {
        state.lastKnownSpace = display.space;
    } else if (previous) {
        state.lastKnownSpace = previous->space ? previous->space : previous->lastKnownSpace;
    }
    if (phase == ScreenSpacePhase::normal || phase == ScreenSpacePhase::missionControlExited) {
        state.space = display.space;
        state.phase = display.space ? phase : ScreenSpacePhase::unavailable;
    } else {
        state.phase = phase;
    }
    return state;
}

// MARK: - Events

ScreenSpaceStateObserver::Flags ScreenSpaceStateObserver::flags() const {
    // Also called by code that already holds lock_, which works only with a recursive mutex.
    std::lock_guard lock(lock_);
    return Flags{isMissionControlActive_, isMissionControlExitResolving_, hasPendingMissionControlSpaceChange_,
                 hasPublishedMissionControlExitSpaceChange_};
}

// A pure decision: it returns the action together with the flags to store. While Mission Control
// is open a change is only marked pending. During the exit the first change is published as
// resolving and later ones are deferred, so two changes in one exit give one publication and leave
// pending set. Otherwise the change is published as normal.
std::pair<ScreenSpaceActiveChangeAction, ScreenSpaceStateObserver::Flags>
ScreenSpaceStateObserver::activeSpaceChangeAction(Flags flags) {
    if (flags.isMissionControlActive) {
        flags.hasPendingMissionControlSpaceChange = true;
        return {ScreenSpaceActiveChangeAction::deferred(), flags};
    }
    if (flags.isMissionControlExitResolving) {
        flags.hasPendingMissionControlSpaceChange = true;
        if (flags.hasPublishedMissionControlExitSpaceChange) {
            return {ScreenSpaceActiveChangeAction::deferred(), flags};
        }
        flags.hasPublishedMissionControlExitSpaceChange = true;
        return {ScreenSpaceActiveChangeAction::publish(ScreenSpacePhase::resolvingAfterMissionControl), flags};
    }
    return {ScreenSpaceActiveChangeAction::publish(ScreenSpacePhase::normal), flags};
}

// The caller must hold lock_, so that no other event changes the flags between reading them and
// writing the decision back.
ScreenSpaceActiveChangeAction ScreenSpaceStateObserver::activeSpaceChangeActionLocked() {
    auto decision = activeSpaceChangeAction(flags());
    isMissionControlActive_ = decision.second.isMissionControlActive;
    isMissionControlExitResolving_ = decision.second.isMissionControlExitResolving;
    hasPendingMissionControlSpaceChange_ = decision.second.hasPendingMissionControlSpaceChange;
    hasPublishedMissionControlExitSpaceChange_ = decision.second.hasPublishedMissionControlExitSpaceChange;
    return decision.first;
}

void ScreenSpaceStateObserver::handleActiveSpaceDidChange() {
    ScreenSpaceActiveChangeAction action;
    Flags after;
    {
        std::lock_guard lock(lock_);
        action = activeSpaceChangeActionLocked();
        after = flags();
    }
    logInfo("ScreenSpaceStateObserver.activeSpaceDidChange. action:" + action.description() +
                " missionControlActive:" + flag(after.isMissionControlActive) +
                " exitResolving:" + flag(after.isMissionControlExitResolving) +
                " pendingSpaceChange:" + flag(after.hasPendingMissionControlSpaceChange) +
                " publishedExitSpaceChange:" + flag(after.hasPublishedMissionControlExitSpaceChange),
            "handleActiveSpaceDidChange()");
    // Nothing is lost by returning: the pending flag makes the exit refresh look for a changed
    // desktop before it accepts a stable reading.
    if (action.deferUntilMissionControlExit) {
        return;
    }
    // A normal change makes any leftover refresh obsolete. In the resolving phase the refresh must
    // keep running, because it is what clears the flags and publishes the end of the exit.
    if (action.phase == ScreenSpacePhase::normal) {
        cancelRefreshTask();
    }
    publishDisplayStates(action.phase, ScreenSpaceSnapshotReason{ScreenSpaceSnapshotReason::Kind::activeSpaceDidChange});
}

// The earlier refresh is cancelled first, so it can no longer clear the flags set here. The entry
// states are saved before publishCurrentStates replaces the current snapshot, since the exit
// compares its readings with them.
void ScreenSpaceStateObserver::handleMissionControlEnter() {
    cancelRefreshTask();
    std::map<std::string, ScreenSpaceState> entryStates;
    {
        std::lock_guard lock(lock_);
        isMissionControlActive_ = true;
        isMissionControlExitResolving_ = false;
        hasPendingMissionControlSpaceChange_ = false;
        hasPublishedMissionControlExitSpaceChange_ = false;
        missionControlEntryStatesByDisplayIdentifier_ = currentSnapshot_.statesByDisplayIdentifier;
        entryStates = missionControlEntryStatesByDisplayIdentifier_;
    }
    logInfo("ScreenSpaceStateObserver.missionControlEnter. entryStates:" + entryStatesList(entryStates),
            "handleMissionControlEnter()");
    publishCurrentStates(ScreenSpacePhase::missionControl,
                         ScreenSpaceSnapshotReason{ScreenSpaceSnapshotReason::Kind::missionControlDidEnter});
}

// Unlike entry, this leaves the pending flag alone: a desktop change noted while Mission Control
// was open still has to reach the exit refresh. Only the record of having published one is reset,
// so this exit can announce it.
void ScreenSpaceStateObserver::handleMissionControlExit() {
    cancelRefreshTask();
    std::map<std::string, ScreenSpaceState> entryStates;
    bool pending;
    {
        std::lock_guard lock(lock_);
        isMissionControlActive_ = false;
        isMissionControlExitResolving_ = true;
        hasPublishedMissionControlExitSpaceChange_ = false;
        entryStates = missionControlEntryStatesByDisplayIdentifier_;
        pending = hasPendingMissionControlSpaceChange_;
    }
    logInfo("ScreenSpaceStateObserver.missionControlExit. pendingSpaceChange:" + flag(pending) +
                " entryStates:" + entryStatesList(entryStates),
            "handleMissionControlExit()");
    startMissionControlExitRefresh(std::move(entryStates));
}

void ScreenSpaceStateObserver::handleWindowManagementReadinessChange(bool isReady) {
    cancelRefreshTask();
    {
        std::lock_guard lock(lock_);
        // A resolution cut short by readiness will not finish: its state goes with it, or later desktop changes
        // would be withheld for good.
        if (isMissionControlExitResolving_) {
            isMissionControlExitResolving_ = false;
            hasPendingMissionControlSpaceChange_ = false;
            hasPublishedMissionControlExitSpaceChange_ = false;
            missionControlEntryStatesByDisplayIdentifier_.clear();
        }
    }
    if (isReady) {
        publishDisplayStates(ScreenSpacePhase::normal, ScreenSpaceSnapshotReason::readinessChanged(true));
    } else {
        publishUnavailableStates(ScreenSpaceSnapshotReason::readinessChanged(false));
    }
}

// Raising the run number stops a task that has already passed its last cancellation check, because
// its publishing steps compare numbers under lock_. It is raised even when no task is stored.
void ScreenSpaceStateObserver::cancelRefreshTask() {
    std::optional<Concurrency::TaskHandle<void>> task;
    {
        std::lock_guard lock(lock_);
        task = std::exchange(refreshTask_, std::nullopt);
        ++refreshRun_;
    }
    // Cancelled after lock_ is released, so nothing that cancellation sets off runs while this
    // function holds it.
    if (task) {
        task->cancel();
    }
}

// MARK: - Publishing

ScreenSpaceSnapshot ScreenSpaceStateObserver::snapshotOf(const std::vector<ScreenSpaceResolvedDisplay>& displays,
                                                         ScreenSpacePhase phase, ScreenSpaceSnapshotReason reason) const {
    ScreenSpaceSnapshot snapshot;
    {
        std::lock_guard lock(lock_);
        for (const auto& display : displays) {
            snapshot.statesByDisplayIdentifier[display.displayIdentifier] =
                makeState(display, currentSnapshot_.state(display.displayIdentifier), phase);
        }
    }
    snapshot.reason = reason;
    snapshot.updatedAt = now_();
    return snapshot;
}

void ScreenSpaceStateObserver::publishDisplayStates(ScreenSpacePhase phase, ScreenSpaceSnapshotReason reason) {
    publish(snapshotOf(readDisplays(), phase, reason));
}

// Moves the known displays into a new phase without reading them again. Each live desktop becomes
// the last known one and space is emptied, so on entering Mission Control the desktop seen
// beforehand is the one remembered.
void ScreenSpaceStateObserver::publishCurrentStates(ScreenSpacePhase phase, ScreenSpaceSnapshotReason reason) {
    ScreenSpaceSnapshot snapshot;
    {
        std::lock_guard lock(lock_);
        for (const auto& entry : currentSnapshot_.statesByDisplayIdentifier) {
            const auto& previous = entry.second;
            snapshot.statesByDisplayIdentifier[entry.first] = ScreenSpaceState{
                previous.displayIdentifier, std::nullopt, previous.space ? previous.space : previous.lastKnownSpace,
                phase};
        }
    }
    snapshot.reason = reason;
    snapshot.updatedAt = now_();
    publish(snapshot);
}

// Covers the displays of both the previous snapshot and a new reading, so one that has disappeared
// is still reported as unavailable. If A and B were known and the reading has B with a desktop and
// C without, A keeps its old desktop, B takes the new one and C has none.
void ScreenSpaceStateObserver::publishUnavailableStates(ScreenSpaceSnapshotReason reason) {
    ScreenSpaceSnapshot previous = snapshot();
    auto displays = readDisplays();
    std::set<std::string> identifiers;
    for (const auto& entry : previous.statesByDisplayIdentifier) {
        identifiers.insert(entry.first);
    }
    for (const auto& display : displays) {
        identifiers.insert(display.displayIdentifier);
    }
    ScreenSpaceSnapshot snapshot;
    for (const auto& identifier : identifiers) {
        auto reading = std::find_if(displays.begin(), displays.end(),
                                    [&](const auto& display) { return display.displayIdentifier == identifier; });
        ScreenSpaceState state{identifier, std::nullopt, std::nullopt, ScreenSpacePhase::unavailable};
        if (reading != displays.end() && reading->space) {
            state.lastKnownSpace = reading->space;
        } else if (auto old = previous.state(identifier)) {
            state.lastKnownSpace = old->space ? old->space : old->lastKnownSpace;
        }
        snapshot.statesByDisplayIdentifier[identifier] = state;
    }
    snapshot.reason = reason;
    snapshot.updatedAt = now_();
    publish(snapshot);
}

void ScreenSpaceStateObserver::publish(const ScreenSpaceSnapshot& snapshot) {
    std::string message = "ScreenSpaceStateObserver.publish. reason:" + snapshot.reason.description() +
                          " resolvedSpaceUpdate:" + flag(snapshot.isSettled()) +
                          " resolvedMissionControlExit:" + flag(snapshot.isResolvedMissionControlExit()) +
                          " inMissionControlState:" + flag(snapshot.isInMissionControlState());
    auto screens = NSScreen::screens();
    for (const auto& state : snapshot.sortedStates()) {
        std::string name;
        for (const auto& screen : screens) {
            // A display that no longer has a screen is logged with an empty name.
            if (displayIdentifier(*screen) == state.displayIdentifier) {
                name = screen->localizedName();
                break;
            }
        }
        auto describe = [](const std::optional<DisplaySpace>& space) {
            return space ? space->idTypeDescription() : std::string("nil");
        };
        message += "\n  " + name + " | phase:" + description(state.phase) + " space:" + describe(state.space) +
                   "       <-last:" + describe(state.lastKnownSpace);
    }
    logInfo(message, "publish(_:)");
    // Storing and sending share one lock, so subscribers receive snapshots in the order they were
    // stored. The snapshot is stored first, so a subscriber that calls snapshot() from its
    // callback gets this one, not the one before.
    std::lock_guard lock(lock_);
    currentSnapshot_ = snapshot;
    snapshotSubject_.send(snapshot);
}

} // namespace WindowTools
