/*
 * Waits until a set of windows has settled, each alone on its target desktop, and pushes strays
 * back meanwhile. Each pass takes one system snapshot, requires the target desktops to be present,
 * reads where the unshared windows are and asks the system to move those that sit elsewhere. A
 * pass without a mismatch starts or continues a quiet period, and a mismatch clears it. The
 * coroutine returns once that period is long enough, or at once when no window could be read, and
 * otherwise ends with an exception. Its counters and times are locals, so nothing carries over
 * between calls.
 */
#include "SpaceContinuity/SpaceContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include <algorithm>
#include <unordered_map>

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;
using Concurrency::Task;

namespace {

constexpr Concurrency::Duration stabilityTimeout = Concurrency::seconds(4);
constexpr Concurrency::Duration stabilityPeriod = Concurrency::milliseconds(400);
constexpr Concurrency::Duration stabilityPassInterval = Concurrency::milliseconds(100);
constexpr int repairsPerWindow = 3;

// The last set read for each window that mismatched, in the order they first did: "[7: [1, 2], 9: []]".
class MismatchLog {
public:
    // The linear search over a vector keeps the first-seen order. An entry stays after its window
    // is repaired, so the log can name windows that have matched since.
    void note(const SpaceContinuityWindowIdentity& window, const std::set<std::uint64_t>& spaces) {
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const auto& entry) { return entry.first == window; });
        if (found == entries_.end()) {
            entries_.emplace_back(window, spaces);
        } else {
            found->second = spaces;
        }
    }
    std::string description() const {
        std::vector<std::string> texts;
        for (const auto& [window, spaces] : entries_) {
            texts.push_back(std::to_string(window.windowID) + ": " + LogItems::list(spaces));
        }
        return LogItems::list(texts);
    }

private:
    std::vector<std::pair<SpaceContinuityWindowIdentity, std::set<std::uint64_t>>> entries_;
};

} // namespace

Task<void> SpaceContinuityController::stabilizeWindows(std::vector<WindowPlacement> placements,
                                                       std::string stage) {
    co_await Concurrency::MainActor::hop();
    auto deadline = Concurrency::ContinuousClock::now() + stabilityTimeout;
    // End of the first clean pass in the current unbroken run; empty after a pass with a mismatch.
    std::optional<Concurrency::Instant> stableSince;
    // Counted over the whole call, not per pass: a window that matches and then strays again gets
    // no fresh allowance.
    std::unordered_map<SpaceContinuityWindowIdentity, int> attempts;
    MismatchLog lastMismatch;
    std::vector<std::string> targetKeys;
    for (const auto& placement : placements) {
        targetKeys.push_back(placement.space.uuid);
    }

    while (true) {
        Concurrency::checkCancellation();
        // One snapshot serves the whole pass, so the presence test does not see desktops that
        // change during the waits below; the next pass does.
        auto snapshot = system_->captureSnapshot();
        bool allMatched = true;
        bool matchedAny = false;
        for (const auto& placement : placements) {
            const auto* display = snapshot.display(placement.displayIdentifier);
            // UUID and id64 must both agree, because the membership test below compares id64
            // alone. A display that is gone fails the same way as a desktop that is gone.
            bool listed = display &&
                          std::any_of(display->spaces.begin(), display->spaces.end(), [&](const auto& space) {
                              return space.type == 0 && space.uuid() == placement.space.uuid &&
                                     space.id64 == placement.space.id64;
                          });
            if (!listed) {
                throw SpaceContinuityError::spaceUnavailable(placement.space.uuid);
            }
            for (const auto& window : placement.windows) {
                if (window.isSharedAcrossDesktops) {
                    continue;
                }
                auto spaces = system_->windowSpaceIDs(window.identity);
                // An unreadable membership is neither a match nor a mismatch, so it does not hold
                // up the other windows.
                if (!spaces) {
                    continue;
                }
                // The sets must be equal: with target 5, {5} matches, while {5, 9}, {9} and the
                // empty set do not.
                if (*spaces == std::set<std::uint64_t>{placement.space.id64}) {
                    matchedAny = true;
                    continue;
                }
                // Stays false even when the move below works, since only the reading of a later
                // pass can confirm it.
                allMatched = false;
                lastMismatch.note(window.identity, *spaces);
                auto& attempt = attempts[window.identity];
                // Out of attempts or time, the window is not moved again but still keeps the pass
                // from being clean. It may yet settle by itself before the deadline.
                if (attempt >= repairsPerWindow || Concurrency::ContinuousClock::now() >= deadline) {
                    continue;
                }
                ++attempt;
                Logger::debug("[SpaceContinuity] repairing window membership",
                              "operationID:", SpaceContinuityLog::currentOperationID(), "stage:", stage,
                              "windowID:", window.identity.windowID,
                              "actualSpaceIDs:", LogItems::list(*spaces),
                              "targetSpaceID:", placement.space.id64, "attempt:", attempt);
                std::vector<SpaceContinuityWindowIdentity> stray(1, window.identity);
                co_await system_->moveWindows(std::move(stray), placement.space);
                // The rest of the pass reads the system again and has to do so on the main actor.
                co_await Concurrency::MainActor::hop();
            }
        }
        auto end = Concurrency::ContinuousClock::now();
        bool stable = false;
        if (allMatched) {
            // Pass ends are compared: with clean passes ending at 0, 100, 200, 300 and 400 ms, the
            // first sets the start and the fifth reaches the period.
            if (!stableSince) {
                stableSince = end;
            }
            // With nothing read there is nothing to wait for.
            stable = !matchedAny || end - *stableSince >= stabilityPeriod;
        } else {
            stableSince.reset();
        }
        // Tested before the deadline, so a pass that completes the quiet period late still
        // succeeds.
        if (stable) {
            Logger::verbose("[SpaceContinuity] window membership stable",
                            "operationID:", SpaceContinuityLog::currentOperationID(), "stage:", stage,
                            "targetUUIDs:", LogItems::list(targetKeys));
            co_return;
        }
        if (end >= deadline) {
            Logger::warning("[SpaceContinuity] window membership stability timed out",
                            "operationID:", SpaceContinuityLog::currentOperationID(), "stage:", stage,
                            "lastMismatch:", lastMismatch.description(),
                            "targetUUIDs:", LogItems::list(targetKeys));
            throw SpaceContinuityError::verificationTimedOut();
        }
        co_await Concurrency::sleep(stabilityPassInterval);
        co_await Concurrency::MainActor::hop();
    }
}

} // namespace SpaceContinuity
