/*
 * Works out which desktop each display settled on after Mission Control closes, by sampling the
 * displays until the readings stop changing. startMissionControlExitRefresh spawns a task that
 * waits, reads and compares; the first sample is published as provisional and the last as the
 * finished exit. Each task carries a run number, and both publishing steps check it under lock_,
 * so a superseded task publishes nothing. Those steps call snapshotOf and publish, which take
 * lock_ again, so the mutex has to be recursive.
 */
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "WindowTools/Monitoring/QuotedList.hpp"

#include <sstream>

namespace WindowTools {

namespace Logger = CoreSupport::Logger;

namespace {


std::string displayList(const std::vector<ScreenSpaceResolvedDisplay>& displays) {
    std::vector<std::string> items;
    for (const auto& display : displays) {
        items.push_back("display:" + display.displayIdentifier + " space:" +
                        (display.space ? display.space->description() : std::string("nil")));
    }
    return quotedList(items);
}

} // namespace

// Expects the caller to have called cancelRefreshTask: the old handle is overwritten here, which
// by itself does not cancel that task.
void ScreenSpaceStateObserver::startMissionControlExitRefresh(std::map<std::string, ScreenSpaceState> entryStates) {
    std::ostringstream start;
    start << "ScreenSpaceStateObserver.missionControlExitRefresh.start. entryStateCount:" << entryStates.size()
          << " sampleInterval:" << Logger::items(Concurrency::toSeconds(refreshPolicy_.sampleInterval)).front()
          << " seconds requiredStableSamples:" << refreshPolicy_.requiredStableSamples
          << " maximumSamples:" << refreshPolicy_.maximumSamples;
    logInfo(start.str(), "handleMissionControlExit()");
    // The run number and the task handle change under one lock, so cancelRefreshTask cannot see
    // the new number with the old handle.
    std::lock_guard lock(lock_);
    auto run = ++refreshRun_;
    std::weak_ptr<ScreenSpaceStateObserver> weak = weak_from_this();
    auto body = [weak, entryStates = std::move(entryStates), run]() -> Concurrency::Task<void> {
        co_await resolveMissionControlExit(weak, entryStates, run);
    };
    refreshTask_ = Concurrency::spawn(Concurrency::GlobalExecutor::shared(), std::move(body));
}

Concurrency::Task<void> ScreenSpaceStateObserver::resolveMissionControlExit(std::weak_ptr<ScreenSpaceStateObserver> weak,
                                                                            std::map<std::string, ScreenSpaceState> entryStates,
                                                                            std::uint64_t run) {
    std::optional<std::vector<ScreenSpaceResolvedDisplay>> previous;
    std::int64_t stableSampleCount = 0;
    // Just enough to enter the loop; the policy's limit, raised to at least 1, replaces it before
    // the first wait.
    std::int64_t maximumSamples = 1;
    for (std::int64_t sampleIndex = 0; sampleIndex < maximumSamples; ++sampleIndex) {
        std::function<Concurrency::Task<void>(Concurrency::Duration)> sleep;
        Concurrency::Duration interval;
        {
            // The strong reference ends with this block, so the wait does not keep the observer
            // alive. Only the sleep function and the interval are carried across it.
            auto observer = weak.lock();
            if (!observer) {
                co_return;
            }
            sleep = observer->sleep_;
            interval = observer->refreshPolicy_.sampleInterval;
            maximumSamples = std::max<std::int64_t>(observer->refreshPolicy_.maximumSamples, 1);
        }
        try {
            co_await sleep(interval);
        } catch (...) {
            // A failed wait is the task's cancellation; the check below ends the run.
        }
        if (Concurrency::isCancelled()) {
            co_return;
        }
        auto observer = weak.lock();
        if (!observer) {
            co_return;
        }
        auto reading = observer->readDisplays();
        // Counts equal readings in a row, the current one included. Readings A, B, B, B give 1, 1,
        // 2, 3, so a policy of three stable samples resolves at index 3 if the limit allows that
        // many.
        stableSampleCount = previous && *previous == reading ? stableSampleCount + 1 : 1;
        if (sampleIndex == 0) {
            observer->publishFirstSample(run, reading);
        }
        bool requiresChangedSpace;
        {
            // Read again for each sample, because a desktop change reported while this loop runs
            // sets the flag too.
            std::lock_guard lock(observer->lock_);
            requiresChangedSpace = observer->hasPendingMissionControlSpaceChange_;
        }
        bool hasRequiredSpaceChange = requiresChangedSpace ? hasSpaceChanged(reading, entryStates) : true;
        logInfo("ScreenSpaceStateObserver.missionControlExitRefresh.sample. index:" + std::to_string(sampleIndex) +
                    " stableSampleCount:" + std::to_string(stableSampleCount) +
                    " requiresChangedSpace:" + (requiresChangedSpace ? "true" : "false") +
                    " hasRequiredSpaceChange:" + (hasRequiredSpaceChange ? "true" : "false") +
                    " displays:" + displayList(reading),
                "resolveMissionControlExit(entryStates:)");
        // When a change was reported, a stable reading that still shows the entry desktops is not
        // accepted, since the system may not have caught up. The last permitted sample ends the
        // run whatever it shows, so the exit is published even if the displays never settle.
        bool resolved = (hasRequiredSpaceChange && stableSampleCount >= observer->refreshPolicy_.requiredStableSamples) ||
                        sampleIndex + 1 == maximumSamples;
        if (resolved) {
            observer->finishMissionControlExit(run, sampleIndex, stableSampleCount, reading);
            co_return;
        }
        previous = std::move(reading);
    }
}

void ScreenSpaceStateObserver::publishFirstSample(std::uint64_t run, const std::vector<ScreenSpaceResolvedDisplay>& reading) {
    using Kind = ScreenSpaceSnapshotReason::Kind;
    // Held across both publications: a newer Mission Control event cannot slip in between the check and them.
    std::lock_guard lock(lock_);
    if (!isCurrentRunLocked(run)) {
        return;
    }
    // Announces a change held back during Mission Control, once per exit. If
    // handleActiveSpaceDidChange has already announced one during this exit, the flag is set and
    // only the resolving snapshot below goes out.
    if (hasPendingMissionControlSpaceChange_ && !hasPublishedMissionControlExitSpaceChange_) {
        hasPublishedMissionControlExitSpaceChange_ = true;
        publish(snapshotOf(reading, ScreenSpacePhase::resolvingAfterMissionControl,
                           ScreenSpaceSnapshotReason{Kind::activeSpaceDidChange}));
    }
    publish(snapshotOf(reading, ScreenSpacePhase::resolvingAfterMissionControl,
                       ScreenSpaceSnapshotReason{Kind::missionControlExitResolving}));
}

void ScreenSpaceStateObserver::finishMissionControlExit(std::uint64_t run, std::int64_t sampleIndex,
                                                        std::int64_t stableSampleCount,
                                                        const std::vector<ScreenSpaceResolvedDisplay>& reading) {
    std::lock_guard lock(lock_);
    // A run cancelled after its last check must not undo a newer entry's flags or publish a stale exit.
    if (!isCurrentRunLocked(run)) {
        return;
    }
    // Cleared before publishing, so a desktop change handled from here on is published as normal
    // instead of being deferred to an exit that is already over.
    isMissionControlExitResolving_ = false;
    hasPendingMissionControlSpaceChange_ = false;
    hasPublishedMissionControlExitSpaceChange_ = false;
    missionControlEntryStatesByDisplayIdentifier_.clear();
    logInfo("ScreenSpaceStateObserver.missionControlExitRefresh.resolved. sampleIndex:" + std::to_string(sampleIndex) +
                " stableSampleCount:" + std::to_string(stableSampleCount) + " displays:" + displayList(reading),
            "resolveMissionControlExit(entryStates:)");
    publish(snapshotOf(reading, ScreenSpacePhase::missionControlExited,
                       ScreenSpaceSnapshotReason{ScreenSpaceSnapshotReason::Kind::missionControlDidExit}));
}

// True as soon as one display shows a desktop other than its entry one. With entry desktops 1 and
// 2 on displays A and B, a reading of 1 and 3 counts as changed. Displays without a reading are
// skipped, so a reading with no desktops at all is unchanged.
bool ScreenSpaceStateObserver::hasSpaceChanged(const std::vector<ScreenSpaceResolvedDisplay>& displays,
                                               const std::map<std::string, ScreenSpaceState>& entryStates) {
    for (const auto& display : displays) {
        if (!display.space) {
            continue;
        }
        if (entryStates.empty()) {
            return true;
        }
        auto entry = entryStates.find(display.displayIdentifier);
        if (entry == entryStates.end()) {
            return true;
        }
        // Entry states captured during an earlier Mission Control phase have no space, only
        // lastKnownSpace, hence the fallback.
        const auto& known = entry->second.space ? entry->second.space : entry->second.lastKnownSpace;
        if (!known || display.space->uuid() != known->uuid()) {
            return true;
        }
    }
    return false;
}

} // namespace WindowTools
