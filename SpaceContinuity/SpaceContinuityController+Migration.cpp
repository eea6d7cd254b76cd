/*
 * Moves the windows of captured desktops onto desktops of a target display and removes the
 * desktops they came from. The stages run in a fixed order: choose or create the targets, check
 * the plan, move windows and apply frames, remove the sources, then compare the target display
 * with the expected layout and commit. migrations_ is the saved ledger, and pendingTransfers_
 * records sources, destination and windows by origin; both are written before the first window
 * moves, so a later run can take up one that threw. placeDesktops and returnDesktops call in while
 * holding the target display's lock.
 */
#include "SpaceContinuity/SpaceContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include <algorithm>
#include <set>

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;
using Concurrency::Task;
using Reference = SpaceContinuitySpaceReference;

namespace {

// Key and id64 must both match: a desktop that has the key under another id64 is neither reused as
// a target nor removed as a source.
bool isRegularDesktopNamed(const WindowTools::DisplaySpace& space, const Reference& reference) {
    return space.type == 0 && space.uuid() == reference.uuid && space.id64 == reference.id64;
}

// Keeps the display's order, because the final check in migrateDesktops compares the order as well
// as the keys.
std::vector<std::string> regularDesktopKeys(const SpaceContinuitySnapshot::Display& display) {
    std::vector<std::string> keys;
    for (const auto& desktop : display.regularDesktops()) {
        keys.push_back(desktop.uuid());
    }
    return keys;
}

// Where a source desktop is now, by key; else what the entry recorded for it; else nowhere.
std::optional<DesktopMigrationLocation>
locateTransferSource(const Reference& source, const SpaceContinuitySnapshot& snapshot,
                     const std::optional<DesktopMigration>& existing) {
    for (const auto& display : snapshot.displays) {
        if (auto found = display.regularDesktop(source.uuid)) {
            return DesktopMigrationLocation{display.displayIdentifier, source.uuid, found->second};
        }
    }
    // Lets a rerun carry forward the last known position of a source that is gone, so that the
    // rewritten ledger entry does not lose it.
    if (existing) {
        for (const auto& location : existing->transferSources) {
            if (location.spaceUUID == source.uuid) {
                return location;
            }
        }
    }
    return std::nullopt;
}

} // namespace

// A value in startingAt marks a return. reusing pairs with desktops by index and may be empty, in
// which case targets are taken over or created here; preserving lists windows that stay put but
// are stabilized along with the moved ones. The result lists the entries in the order of desktops,
// and verifyReturn relies on that.
Task<DesktopRestoreResult> SpaceContinuityController::migrateDesktops(
    std::vector<DesktopSnapshot> desktops, std::string target, std::optional<std::int64_t> startingAt,
    std::vector<Reference> reusing, std::vector<WindowPlacement> preserving) {
    co_await Concurrency::MainActor::hop();
    display(target);
    const bool returning = startingAt.has_value();

    // Planning: every choice is in the ledger, saved, before any window moves.
    std::vector<Reference> targets;
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        const auto& desktop = desktops[i];
        Concurrency::checkCancellation();
        auto existing = migration(desktop.origin);
        std::optional<PendingDesktopTransfer> earlier;
        // Copied, because the slot in the map is overwritten further down while the earlier
        // sources are still needed.
        if (auto found = pendingTransfers_.find(desktop.origin); found != pendingTransfers_.end()) {
            earlier = found->second;
        }

        std::optional<Reference> chosen;
        if (i < reusing.size()) {
            auto targetDisplay = display(target);
            // The caller chose this desktop before the call, and the display may have changed
            // since.
            if (std::none_of(targetDisplay.spaces.begin(), targetDisplay.spaces.end(),
                             [&](const auto& space) { return isRegularDesktopNamed(space, reusing[i]); })) {
                throw SpaceContinuityError::spaceUnavailable(reusing[i].uuid);
            }
            chosen = reusing[i];
        } else {
            // On a first return the entry's desktopUUID still names the desktop to bring back, so
            // it cannot serve as the target. After an earlier returning attempt it names the
            // target chosen then, as it does when a restore is repeated.
            if (!returning || (earlier && earlier->isReturning)) {
                // A desktop an earlier attempt made for this origin is taken again.
                auto targetDisplay = display(target);
                auto found = existing ? targetDisplay.regularDesktop(existing->desktopUUID) : std::nullopt;
                if (found) {
                    chosen = Reference{found->first.uuid(), found->first.id64};
                }
            }
            if (!chosen) {
                // Saved before createDesktop, so an interruption in between leaves a record of the
                // intent. The index expects the new desktop at the end: with 3 regular desktops it
                // is 3.
                if (!existing) {
                    auto count = static_cast<std::int64_t>(display(target).regularDesktops().size());
                    migrations_.push_back(DesktopMigration{Foundation::UUID(),
                                                           desktop.origin,
                                                           "",
                                                           target,
                                                           count,
                                                           DesktopMigration::Phase::planned,
                                                           {}});
                    persistMigrations();
                }
                auto created = co_await system_->createDesktop(target);
                co_await Concurrency::MainActor::hop();
                chosen = Reference{created.uuid(), created.id64};
            }
        }

        // Sources add up over attempts. If an earlier attempt went from A to B and this one chose
        // C, the list is A and B, since windows may be left on either. If B is chosen again, only
        // A remains: the chosen desktop has to be erased from the list because sources are removed
        // later.
        std::vector<Reference> sources = earlier ? earlier->sources : std::vector<Reference>{};
        auto addSource = [&](const Reference& source) {
            if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
                sources.push_back(source);
            }
        };
        if (earlier) {
            addSource(earlier->destination);
        }
        addSource(desktop.space);
        std::erase(sources, *chosen);
        // The windows are kept here so that provesPosition and collectReturnSnapshot can look for
        // them after a run that failed.
        pendingTransfers_[desktop.origin] =
            PendingDesktopTransfer{sources, *chosen, returning, desktop.windows};

        auto snapshot = system_->captureSnapshot();
        std::vector<DesktopMigrationLocation> located;
        for (const auto& source : sources) {
            if (auto location = locateTransferSource(source, snapshot, existing)) {
                located.push_back(*location);
            }
        }
        // Looked up again: a planned entry written above keeps its identity.
        auto recorded = migration(desktop.origin);
        auto targetDisplay = display(target);
        // The index becomes -1 when the display does not list the target; regularDesktopAt reads
        // that as no position.
        auto index = targetDisplay.regularDesktop(chosen->uuid);
        DesktopMigration entry{recorded ? recorded->id : Foundation::UUID(),
                               desktop.origin,
                               chosen->uuid,
                               target,
                               index ? index->second : -1,
                               returning ? DesktopMigration::Phase::returning
                                         : DesktopMigration::Phase::allocated,
                               std::move(located)};
        // Replacing in place keeps one entry per origin. migration() returns the first match, so a
        // second entry would go unseen.
        auto slot = std::find_if(migrations_.begin(), migrations_.end(), [&](const DesktopMigration& other) {
            return other.origin == desktop.origin;
        });
        if (slot != migrations_.end()) {
            *slot = std::move(entry);
        } else {
            migrations_.push_back(std::move(entry));
        }
        persistMigrations();
        targets.push_back(*chosen);

        std::vector<std::string> sourceKeys;
        for (const auto& source : sources) {
            sourceKeys.push_back(source.uuid);
        }
        std::vector<CGWindowID> windowIDs;
        for (const auto& window : desktop.windows) {
            windowIDs.push_back(window.identity.windowID);
        }
        Logger::debug("[SpaceContinuity] desktop replacement planned",
                      "operationID:", SpaceContinuityLog::currentOperationID(),
                      "sourceUUIDs:", LogItems::list(sourceKeys), "targetUUID:", chosen->uuid,
                      "targetDisplay:", target, "windowIDs:", LogItems::list(windowIDs));
    }

    // Checks: nothing has moved yet.
    std::vector<Reference> allSources;
    // Read from pendingTransfers_ and not from the snapshots, so that desktops left over from
    // earlier attempts are removed too. The same source can appear more than once.
    for (const auto& desktop : desktops) {
        if (auto transfer = pendingTransfers_.find(desktop.origin); transfer != pendingTransfers_.end()) {
            allSources.insert(allSources.end(), transfer->second.sources.begin(),
                              transfer->second.sources.end());
        }
    }
    std::set<std::string> sourceKeys;
    for (const auto& source : allSources) {
        sourceKeys.insert(source.uuid);
    }
    std::set<std::string> targetKeys;
    for (const auto& chosen : targets) {
        // Two desktops may not share a target, and a target may not be a source. With X going to Y
        // and Y going to Z, Y would first receive windows and then be removed.
        if (!targetKeys.insert(chosen.uuid).second || sourceKeys.count(chosen.uuid) != 0) {
            throw SpaceContinuityError::conflictingSnapshots();
        }
    }
    std::vector<WindowPlacement> placements;
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        placements.push_back(WindowPlacement{desktops[i].windows, targets[i], target});
    }
    placements.insert(placements.end(), preserving.begin(), preserving.end());

    // The layout expected on the target display once the sources are gone, in order. It is checked
    // now and again before the commit.
    std::vector<std::string> keptKeys;
    for (const auto& key : regularDesktopKeys(display(target))) {
        if (sourceKeys.count(key) == 0) {
            keptKeys.push_back(key);
        }
    }
    auto kept = static_cast<std::int64_t>(keptKeys.size());
    auto count = static_cast<std::int64_t>(targets.size());
    // Without startingAt the targets are expected at the end. With P, Q, N1, N2 kept and N1, N2 as
    // targets, start is 4 - 2 = 2, and positions 2 and 3 must match. The range test comes before
    // the loop so that keptKeys is not read out of bounds.
    auto start = startingAt ? *startingAt : kept - count;
    bool inPlace = true;
    if (reusing.empty()) {
        inPlace = start >= 0 && start <= kept - count;
        for (std::int64_t k = 0; inPlace && k < count; ++k) {
            inPlace =
                keptKeys[static_cast<std::size_t>(start + k)] == targets[static_cast<std::size_t>(k)].uuid;
        }
    } else {
        // Reused targets were picked by the caller and need not be adjacent, so it is enough that
        // they are on the display and not about to be removed.
        for (const auto& chosen : targets) {
            inPlace = inPlace && std::find(keptKeys.begin(), keptKeys.end(), chosen.uuid) != keptKeys.end();
        }
    }
    // The windows are still where they were, and the ledger entries written above remain for the
    // next attempt.
    if (!inPlace) {
        throw SpaceContinuityError::verificationTimedOut();
    }

    // Moving: shared windows never move, but stay in the placements.
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        Concurrency::checkCancellation();
        std::vector<SpaceContinuityWindowIdentity> moving;
        for (const auto& window : desktops[i].windows) {
            if (!window.isSharedAcrossDesktops) {
                moving.push_back(window.identity);
            }
        }
        co_await system_->moveWindows(std::move(moving), targets[i]);
        co_await applyWindowFrames(desktops[i], target);
    }
    // Has to finish before the loop below, which takes away the desktops the windows came from.
    co_await stabilizeWindows(placements, "afterFrames");

    // Removing the desktops the windows came from; those already gone are skipped.
    std::set<std::string> removed;
    for (const auto& source : allSources) {
        if (!removed.insert(source.uuid).second) {
            continue;
        }
        Concurrency::checkCancellation();
        // Taken anew for each source, because removing the previous one, or creating a desktop to
        // replace it, changed the layout.
        auto snapshot = system_->captureSnapshot();
        const SpaceContinuitySnapshot::Display* holder = nullptr;
        for (const auto& candidate : snapshot.displays) {
            if (std::any_of(candidate.spaces.begin(), candidate.spaces.end(),
                            [&](const auto& space) { return isRegularDesktopNamed(space, source); })) {
                holder = &candidate;
                break;
            }
        }
        if (!holder) {
            continue;
        }
        auto holderIdentifier = holder->displayIdentifier;
        if (holder->regularDesktops().size() == 1) {
            // The display keeps a desktop.
            co_await system_->createDesktop(holderIdentifier);
            co_await Concurrency::MainActor::hop();
        }
        co_await system_->removeDesktop(source, holderIdentifier);
        co_await stabilizeWindows(placements, "afterSourceRemoval");
    }

    // Verification and commit.
    co_await Concurrency::MainActor::hop();
    Concurrency::checkCancellation();
    // Compares the whole ordered list, so a desktop added, lost or reordered on the target display
    // during the run stops it before the commit.
    if (regularDesktopKeys(display(target)) != keptKeys) {
        throw SpaceContinuityError::verificationTimedOut();
    }
    for (auto& entry : migrations_) {
        bool ofThisRun = std::any_of(desktops.begin(), desktops.end(), [&](const DesktopSnapshot& desktop) {
            return desktop.origin == entry.origin;
        });
        if (ofThisRun) {
            // Returning entries keep that phase until verifyReturn has checked the result and
            // erases them. The sources are cleared because their removal is done.
            entry.phase = returning ? DesktopMigration::Phase::returning : DesktopMigration::Phase::committed;
            entry.transferSources.clear();
        }
    }
    persistMigrations();

    DesktopRestoreResult result;
    for (const auto& desktop : desktops) {
        if (auto entry = migration(desktop.origin)) {
            result.desktops.push_back(*entry);
        }
    }
    co_return result;
}

} // namespace SpaceContinuity
