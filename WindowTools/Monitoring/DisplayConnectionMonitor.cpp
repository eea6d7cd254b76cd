/*
 * Works out which displays came and went from one merged stream of reconfiguration, sleep, wake
 * and readiness signals. `handle` starts a settle task, which polls the online list until it holds
 * steady and passes it to `commitConnectionChange` to compute and publish the differences. Sleep
 * cancels that work and remembers the displays known so far; after the wake they are kept out of
 * the newly connected set until they are ready again or a timeout clears them. The state has no
 * lock, so signals, timeout and settle task must all run on the main thread.
 */
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Combine/Publishers/Just.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "WindowTools/Monitoring/ResettableShared.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"
#include "WindowTools/Monitoring/SleepEventPublisher.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"

#include <algorithm>
#include <mutex>

namespace WindowTools {

namespace {

// The elements of `a` that are not in `b`: {A, B} minus {B, C} gives {A}. std::set keeps both
// inputs sorted, which set_difference requires.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()));
    return result;
}

using Signal = DisplayConnectionMonitor::Signal;

} // namespace

std::shared_ptr<DisplayConnectionMonitor> DisplayConnectionMonitor::shared() {
    return sharedSlot<DisplayConnectionMonitor>().get([] {
        auto main = Combine::ExecutorScheduler::mainActor();
        auto& workspace = NSWorkspace::sharedWorkspace().notificationCenter();
        auto wake = [](const Foundation::Notification&) { return Signal::wake(); };
        auto reconfigurations = WakeDisplayReconfigurationMonitor::shared()->detailsPublisher().map(
            [](const WakeDisplayReconfigurationMonitor::Change& change) { return Signal::reconfiguration(change); });
        auto sleeps = SleepEventPublisher(main).map([](Combine::Void) { return Signal::sleep(); });
        // The readiness state and the snapshot are discarded here; both serve as a prompt to read
        // the ready displays again through the provider.
        auto readiness = WindowManagementReadiness::shared()->statePublisher().map(
            [](WMReadinessState) { return Signal::readinessChanged(); });
        auto snapshots = ScreenSpaceStateObserver::shared()->snapshotPublisher().map(
            [](const ScreenSpaceSnapshot&) { return Signal::readinessChanged(); });
        // Several of these notifications can come for one wake. `handle` acts on the first and
        // ignores the rest, because it is then no longer sleeping.
        auto signals = reconfigurations
                           .merge(sleeps, workspace.publisher(NSWorkspaceDidWakeNotification).map(wake),
                                  workspace.publisher(NSWorkspaceScreensDidWakeNotification).map(wake),
                                  workspace.publisher(NSWorkspaceSessionDidBecomeActiveNotification).map(wake),
                                  Foundation::NotificationCenter::distributedCenter()
                                      .publisher(screenIsUnlockedNotification)
                                      .map(wake),
                                  readiness, snapshots)
                           .receiveOn(main);
        return make(signals, onlineDisplayIdentifiers, defaultReadyDisplayIdentifiers, Concurrency::milliseconds(150),
                    defaultIsReconfiguring, defaultWakeRecoveryTimeout);
    });
}

void DisplayConnectionMonitor::resetSharedForTesting() { sharedSlot<DisplayConnectionMonitor>().reset(); }

std::shared_ptr<DisplayConnectionMonitor>
DisplayConnectionMonitor::make(Combine::AnyPublisher<Signal> signals, OnlineDisplayIdentifiersProvider online,
                               ReadyDisplayIdentifiersProvider ready, Concurrency::Duration settleInterval,
                               std::function<bool()> isReconfiguring, WakeRecoveryTimeoutProvider timeout) {
    auto monitor = std::make_shared<DisplayConnectionMonitor>(Private{}, std::move(online), std::move(ready),
                                                              settleInterval, std::move(isReconfiguring),
                                                              std::move(timeout));
    // The monitor owns the subscription, so a strong capture would form an ownership cycle.
    std::weak_ptr<DisplayConnectionMonitor> weak = monitor;
    monitor->subscription_ = signals.sink([weak](const Signal& signal) {
        if (auto monitor = weak.lock()) {
            monitor->handle(signal);
        }
    });
    return monitor;
}

DisplayConnectionMonitor::DisplayConnectionMonitor(Private, OnlineDisplayIdentifiersProvider online,
                                                   ReadyDisplayIdentifiersProvider ready,
                                                   Concurrency::Duration settleInterval,
                                                   std::function<bool()> isReconfiguring,
                                                   WakeRecoveryTimeoutProvider wakeRecoveryTimeoutProvider)
    : settleInterval_(settleInterval), isReconfiguring_(std::move(isReconfiguring)),
      onlineDisplayIdentifiersProvider_(std::move(online)), readyDisplayIdentifiersProvider_(std::move(ready)),
      wakeRecoveryTimeoutProvider_(std::move(wakeRecoveryTimeoutProvider)) {
    // When the list cannot be read yet there is no baseline, and the first commit then publishes
    // the connected displays with both difference sets empty instead of reporting each one as new.
    if (auto identifiers = onlineDisplayIdentifiersProvider_()) {
        connectedDisplayIdentifiers_ = *identifiers;
        lastStableDisplayIdentifiers_ = *identifiers;
        hasConnectionBaseline_ = true;
    }
}

DisplayConnectionMonitor::~DisplayConnectionMonitor() {
    // The task holds only a weak pointer and would stop by itself at its next round; cancelling
    // ends its wait early.
    if (settleTask_) {
        settleTask_->cancel();
    }
}

std::set<std::string> DisplayConnectionMonitor::readyDisplayIdentifiers() const {
    // While asleep no display counts as ready, whatever the provider would answer.
    if (isSleeping_) {
        return {};
    }
    return readyDisplayIdentifiersProvider_();
}

void DisplayConnectionMonitor::handle(const Signal& signal) {
    switch (signal.kind) {
    case Signal::Kind::reconfiguration:
        lastReconfiguration_ = signal.change;
        // A record with the lowest bit set is remembered but starts no settling: flags 0x11 only
        // update the record, 0x10 also schedule a settle.
        if ((signal.change.flags & 0x1) == 0) {
            scheduleSettle();
        }
        break;
    case Signal::Kind::reconfigured:
        scheduleSettle();
        break;
    case Signal::Kind::sleep: {
        if (isSleeping_) {
            return;
        }
        // Set before the signal goes out, so a subscriber that asks for the ready displays in its
        // callback already gets none.
        isSleeping_ = true;
        lifecycle_.send(Signal::sleep());
        // A task that is already under way no longer matches the generation, so it neither commits
        // nor clears the handle of a later task.
        ++settleGeneration_;
        if (auto task = std::exchange(settleTask_, std::nullopt)) {
            task->cancel();
        }
        // A timeout left from an earlier wake must not fire during this sleep, as it would clear
        // the set gathered below.
        wakeRecoveryTimeout_.cancel();
        wakeRecoveryTimeout_ = {};
        // Both sets are needed, because a display lost while nothing was ready is still in the
        // stable one. With {A, B} stable and only A connected, both are remembered, and the return
        // of B after the wake is not reported as new.
        wakeRecoveryDisplayIdentifiers_.insert(connectedDisplayIdentifiers_.begin(), connectedDisplayIdentifiers_.end());
        wakeRecoveryDisplayIdentifiers_.insert(lastStableDisplayIdentifiers_.begin(),
                                               lastStableDisplayIdentifiers_.end());
        break;
    }
    case Signal::Kind::wake:
        if (!isSleeping_) {
            return;
        }
        isSleeping_ = false;
        lifecycle_.send(Signal::wake());
        // With a zero settle interval this commits at once and may already empty the recovery set,
        // so the check for starting the timeout comes after it.
        scheduleSettle();
        if (!wakeRecoveryDisplayIdentifiers_.empty()) {
            std::weak_ptr<DisplayConnectionMonitor> weak = weak_from_this();
            wakeRecoveryTimeout_ = wakeRecoveryTimeoutProvider_().sink([weak](Combine::Void) {
                if (auto monitor = weak.lock()) {
                    monitor->wakeRecoveryTimedOut();
                }
            });
        }
        break;
    case Signal::Kind::readinessChanged: {
        if (isSleeping_) {
            return;
        }
        // No ready display, nothing to tell: subscribers read the ready displays when a change arrives.
        if (readyDisplayIdentifiersProvider_().empty()) {
            return;
        }
        scheduleSettle();
        break;
    }
    }
}

// Starts a settle task unless one is running. A change that arrives meanwhile needs no restart,
// since the running task reads the list each round and counts afresh when it differs.
void DisplayConnectionMonitor::scheduleSettle() {
    if (isSleeping_) {
        return;
    }
    // A zero interval skips the polling: without a candidate the commit accepts whatever the
    // online list says now, and a refused commit is not tried again.
    if (settleInterval_ == Concurrency::Duration::zero()) {
        commitConnectionChange(std::nullopt);
        return;
    }
    if (settleTask_) {
        return;
    }
    auto generation = ++settleGeneration_;
    std::weak_ptr<DisplayConnectionMonitor> weak = weak_from_this();
    auto run = [weak, generation]() -> Concurrency::Task<void> { co_await settle(weak, generation); };
    settleTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), std::move(run));
}

// Counts equal neighbouring reads. At an interval of 150 ms, equal reads at about 0, 150 and 300
// ms give counts of 0, 1 and 2, and the third read commits. An unreadable list, a running
// reconfiguration or a different set puts the count back to 0.
Concurrency::Task<void> DisplayConnectionMonitor::settle(std::weak_ptr<DisplayConnectionMonitor> weak,
                                                         std::uint64_t generation) {
    auto deadline = Concurrency::ContinuousClock::now() + settleLimit;
    std::optional<std::set<std::string>> previous;
    int stableCount = 0;
    while (true) {
        Concurrency::Duration interval;
        {
            // The strong pointer lives only within this block, so the monitor can be destroyed
            // while the task sleeps. That is also why the interval is copied out.
            auto monitor = weak.lock();
            // Past the deadline the task gives up without publishing; a later signal can start a
            // new one.
            if (!monitor || Concurrency::isCancelled() || monitor->isSleeping_ ||
                monitor->settleGeneration_ != generation || deadline <= Concurrency::ContinuousClock::now()) {
                break;
            }
            auto current = monitor->onlineDisplayIdentifiersProvider_();
            if (!current || monitor->isReconfiguring_() || !previous || *current != *previous) {
                stableCount = 0;
            } else {
                ++stableCount;
                // A refused commit leaves the count as it is, so the next equal read tries again
                // at once.
                if (stableCount > 1 && monitor->commitConnectionChange(current)) {
                    break;
                }
            }
            // An unreadable list is stored as nothing, so the next good read has no predecessor
            // and counts as the first.
            previous = current;
            interval = monitor->settleInterval_;
        }
        bool cancelled = false;
        try {
            co_await Concurrency::sleep(interval);
        } catch (const Concurrency::CancellationError&) {
            cancelled = true;
        }
        if (cancelled) {
            break;
        }
    }
    // After a sleep and a wake the handle may belong to a newer task. Clearing it then would make
    // that task look finished and let another start beside it.
    if (auto monitor = weak.lock(); monitor && monitor->settleGeneration_ == generation) {
        monitor->settleTask_.reset();
    }
}

// Reads the list once more and refuses, with no state changed, when it is unreadable or no longer
// equals the candidate. The caller learns from the result whether a change was published.
bool DisplayConnectionMonitor::commitConnectionChange(const std::optional<std::set<std::string>>& candidate) {
    if (isSleeping_ || isReconfiguring_()) {
        return false;
    }
    auto online = onlineDisplayIdentifiersProvider_();
    if (!online || (candidate && *candidate != *online)) {
        return false;
    }
    std::set<std::string> newly;
    std::set<std::string> disconnected;
    if (hasConnectionBaseline_) {
        // With A connected, B awaited after a wake and {A, B, C} online, only C is newly
        // connected; B still appears in the full set.
        newly = minus(minus(*online, connectedDisplayIdentifiers_), wakeRecoveryDisplayIdentifiers_);
        disconnected = minus(connectedDisplayIdentifiers_, *online);
    }
    // The generation counts changes of the set, not publications: a commit with the same displays
    // goes out under the same number.
    if (*online != connectedDisplayIdentifiers_) {
        ++generation_;
    }
    connectedDisplayIdentifiers_ = *online;
    hasConnectionBaseline_ = true;
    auto ready = readyDisplayIdentifiersProvider_();
    // Being online is not enough to leave the recovery set. A display that drops out and returns
    // before it is ready is therefore still not reported as new.
    std::erase_if(wakeRecoveryDisplayIdentifiers_, [&](const std::string& identifier) {
        return ready.contains(identifier) && online->contains(identifier);
    });
    // Nothing is awaited any more, so the timeout is dropped. The stable set moves on only if some
    // display is ready; until then it keeps the displays of the last good state for the next
    // sleep.
    if (wakeRecoveryDisplayIdentifiers_.empty()) {
        wakeRecoveryTimeout_.cancel();
        wakeRecoveryTimeout_ = {};
        if (!ready.empty()) {
            lastStableDisplayIdentifiers_ = *online;
        }
    }
    // Sent after the fields are updated, so a subscriber that reads the monitor in its callback
    // finds the same set and generation as in the change.
    changes_.send(Change{*online, std::move(newly), std::move(disconnected), generation_, lastReconfiguration_});
    return true;
}

// Ends the wait for displays that are missing or not ready: one that connects from now on counts
// as new. The current set becomes the stable one even if nothing is ready, and a settle is
// scheduled to publish it again.
void DisplayConnectionMonitor::wakeRecoveryTimedOut() {
    wakeRecoveryDisplayIdentifiers_.clear();
    lastStableDisplayIdentifiers_ = connectedDisplayIdentifiers_;
    wakeRecoveryTimeout_ = {};
    scheduleSettle();
}

// MARK: - Default providers

std::optional<std::set<std::string>> DisplayConnectionMonitor::onlineDisplayIdentifiers() {
    std::uint32_t count = 0;
    if (CGGetOnlineDisplayList(0, nullptr, &count) != kCGErrorSuccess) {
        return std::nullopt;
    }
    // No display is a valid answer, distinct from a failed read, so the loss of the last display
    // can be reported as a disconnection.
    if (count == 0) {
        return std::set<std::string>();
    }
    std::vector<CGDirectDisplayID> displays(count, 0);
    std::uint32_t returned = 0;
    if (CGGetOnlineDisplayList(count, displays.data(), &returned) != kCGErrorSuccess) {
        return std::nullopt;
    }
    std::set<std::string> identifiers;
    // The number of displays may change between the two calls. With 3 slots allocated and 2
    // filled, the third still holds its initial zero and must not be read as a display.
    for (std::uint32_t index = 0; index < std::min(returned, count); ++index) {
        auto uuid = CGDisplayCreateUUIDFromDisplayID(displays[index]);
        auto text = CFUUIDCreateString(nullptr, uuid);
        // A display whose UUID cannot be read (one that is coming or going) makes the list unreadable: a half-read
        // list must not be published, or the display would come and go under another name.
        if (text.empty()) {
            return std::nullopt;
        }
        identifiers.insert(std::move(text));
    }
    return identifiers;
}

bool DisplayConnectionMonitor::defaultIsReconfiguring() {
    return WakeDisplayReconfigurationMonitor::shared()->state().isInProgress;
}

std::set<std::string> DisplayConnectionMonitor::defaultReadyDisplayIdentifiers() {
    // An unstable state overrides the snapshot, whatever phase its displays are in.
    if (WindowManagementReadiness::shared()->state() == WMReadinessState::unstable) {
        return {};
    }
    std::set<std::string> ready;
    for (const auto& entry : ScreenSpaceStateObserver::shared()->snapshot().statesByDisplayIdentifier) {
        const auto& state = entry.second;
        if (state.space &&
            (state.phase == ScreenSpacePhase::normal || state.phase == ScreenSpacePhase::missionControlExited)) {
            ready.insert(state.displayIdentifier);
        }
    }
    return ready;
}

Combine::AnyPublisher<Combine::Void> DisplayConnectionMonitor::defaultWakeRecoveryTimeout() {
    // Delivered on the main actor because the handler changes the monitor's unlocked state.
    return Combine::Just(Combine::Void{}).delay(Concurrency::seconds(30), Combine::ExecutorScheduler::mainActor());
}

} // namespace WindowTools
