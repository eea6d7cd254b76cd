/*
 * Brings the migration ledger back in line with the desktops that exist now. Entries are matched
 * by desktop key first, then by recorded position if a window of their pending transfer proves the
 * match; entries not yet committed get that transfer rebuilt from live desktops. The work is done
 * on a copy of migrations_, which is swapped in and saved if something changed. returnDesktops
 * runs it before picking candidates, because its later steps rely on the refreshed keys and
 * displays.
 */
#include "SpaceContinuity/SpaceContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"

namespace SpaceContinuity {

namespace {

// The regular desktop at `index` of a display, if there is one.
std::optional<WindowTools::DisplaySpace> regularDesktopAt(const SpaceContinuitySnapshot::Display& display,
                                                          std::int64_t index) {
    auto regular = display.regularDesktops();
    // Catches the -1 that migrateDesktops records for an unlisted target, and an index past the
    // end of a display that has shrunk: with 2 desktops, 0 and 1 are valid.
    if (index < 0 || index >= static_cast<std::int64_t>(regular.size())) {
        return std::nullopt;
    }
    return regular[static_cast<std::size_t>(index)];
}

} // namespace

void SpaceContinuityController::reconcileMigrations() {
    auto snapshot = system_->captureSnapshot();
    auto updated = migrations_;
    std::set<std::string> claimed;
    // A desktop may belong to one entry. A second claim throws while migrations_ and
    // pendingTransfers_ are still unchanged, since both are written after the last claim.
    auto claim = [&](const std::string& key) {
        if (!claimed.insert(key).second) {
            throw SpaceContinuityError::conflictingSnapshots();
        }
    };

    // By desktop key, wherever it is now.
    std::vector<DesktopMigration*> unlocated;
    // The pointers collected here lead into updated, which must not grow or shrink until the
    // position pass is done with them.
    for (auto& entry : updated) {
        bool located = false;
        for (const auto& display : snapshot.displays) {
            if (auto desktop = display.regularDesktop(entry.desktopUUID)) {
                claim(desktop->first.uuid());
                // The desktop may have moved to another display or position since the entry was
                // saved.
                entry.targetDisplayIdentifier = display.displayIdentifier;
                entry.targetSpaceIndex = desktop->second;
                located = true;
                break;
            }
        }
        if (!located) {
            unlocated.push_back(&entry);
        }
    }

    // By recorded position, only where the desktop there is shown to be the entry's: anything else there (a
    // desktop the user added, another entry's) must not be taken, or a return would carry it off.
    for (auto* entry : unlocated) {
        const auto* display = snapshot.display(entry->targetDisplayIdentifier);
        auto desktop = display ? regularDesktopAt(*display, entry->targetSpaceIndex) : std::nullopt;
        if (!desktop) {
            continue;
        }
        if (!provesPosition(*entry, *desktop)) {
            CoreSupport::Logger::debug(
                "[SpaceContinuity] migration desktop not adopted by position",
                "operationID:", SpaceContinuityLog::currentOperationID(),
                "migrationID:", entry->id.uuidString(), "targetDisplay:", entry->targetDisplayIdentifier,
                "targetSpaceIndex:", entry->targetSpaceIndex, "spaceUUID:", desktop->uuid());
            continue;
        }
        claim(desktop->uuid());
        entry->desktopUUID = desktop->uuid();
    }

    for (const auto& entry : updated) {
        // A committed entry has no unfinished move, and its transferSources were cleared at the
        // commit.
        if (entry.phase != DesktopMigration::Phase::committed) {
            rebuildPendingTransfer(entry, snapshot);
        }
    }

    if (updated != migrations_) {
        migrations_ = std::move(updated);
        persistMigrations();
    }
}

// One unshared window of the pending transfer found on the desktop is enough. A planned entry
// fails at once, because its index was an estimate made before the desktop existed; without a
// transfer there are no windows to ask about.
bool SpaceContinuityController::provesPosition(const DesktopMigration& entry,
                                               const WindowTools::DisplaySpace& desktop) {
    if (entry.phase == DesktopMigration::Phase::planned) {
        return false;
    }
    auto transfer = pendingTransfers_.find(entry.origin);
    if (transfer == pendingTransfers_.end()) {
        return false;
    }
    for (const auto& window : transfer->second.windows) {
        // Such a window sits on several desktops, so finding it on this one does not single the
        // desktop out.
        if (window.isSharedAcrossDesktops) {
            continue;
        }
        try {
            auto spaces = system_->windowSpaceIDs(window.identity);
            if (spaces && spaces->count(desktop.id64) != 0) {
                return true;
            }
        } catch (const SpaceContinuityError&) {
            // A window that cannot be read, or is another window by now, proves nothing.
        }
    }
    return false;
}

void SpaceContinuityController::rebuildPendingTransfer(const DesktopMigration& entry,
                                                       const SpaceContinuitySnapshot& snapshot) {
    std::vector<SpaceContinuitySpaceReference> sources;
    for (const auto& source : entry.transferSources) {
        const SpaceContinuitySnapshot::Display* display = nullptr;
        for (const auto& candidate : snapshot.displays) {
            if (candidate.regularDesktop(source.spaceUUID)) {
                display = &candidate;
                break;
            }
        }
        if (!display) {
            display = snapshot.display(source.displayIdentifier);
        }
        if (!display) {
            continue;
        }
        auto found = display->regularDesktop(source.spaceUUID);
        auto space = found ? std::optional(found->first) : regularDesktopAt(*display, source.spaceIndex);
        // The entry's own desktop must not become a source, since migrateDesktops removes the
        // sources once the windows have moved.
        if (!space || space->uuid() == entry.desktopUUID) {
            continue;
        }
        sources.push_back({space->uuid(), space->id64});
    }

    for (const auto& display : snapshot.displays) {
        for (const auto& space : display.spaces) {
            if (space.type != 0 || space.uuid() != entry.desktopUUID) {
                continue;
            }
            auto previous = pendingTransfers_.find(entry.origin);
            // Carried over from the previous record, which is overwritten below;
            // collectReturnSnapshot needs these windows to find the ones that ended up on other
            // desktops.
            auto windows = previous == pendingTransfers_.end() ? std::vector<DesktopSnapshot::Window>()
                                                               : previous->second.windows;
            pendingTransfers_[entry.origin] =
                PendingDesktopTransfer{std::move(sources),
                                       {space.uuid(), space.id64},
                                       entry.phase == DesktopMigration::Phase::returning,
                                       std::move(windows)};
            // Leaves both loops, as sources and windows have been moved from. If the entry's
            // desktop is on no display, nothing is stored and the earlier record stays.
            return;
        }
    }
}

} // namespace SpaceContinuity
