#include "Deskloom/DeskloomContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <algorithm>

namespace Deskloom {

namespace Logger = CoreSupport::Logger;
namespace LogItems = SpaceContinuity::LogItems;
using Concurrency::Task;
using SpaceContinuity::DesktopRestoreResult;
using SpaceContinuity::DesktopSnapshot;

namespace {
using Weak = std::weak_ptr<DeskloomContinuityController>;

std::shared_ptr<DeskloomContinuityController> lockContinuityController(const Weak& weak) {
    auto self = weak.lock();
    if (!self) {
        throw SpaceContinuity::SpaceContinuityError::inconsistentSnapshot();
    }
    return self;
}

Task<DesktopRestoreResult> continuityRehome(Weak weak, std::string origin, std::vector<DesktopSnapshot> snapshots) {
    Concurrency::checkCancellation();
    auto self = lockContinuityController(weak);
    if (!self->isStarted || self->isSleeping || !self->isWindowManagementReady() ||
        !self->isDisplayTopologySettled()) {
        throw SpaceContinuity::SpaceContinuityError::inconsistentSnapshot();
    }
    co_return co_await self->continuity->rehomeDesktops(std::move(snapshots), std::move(origin));
}

Task<DesktopRestoreResult>
continuityMigration(Weak weak, std::uint64_t generation, std::vector<DesktopSnapshot> candidates,
                    std::vector<std::string> sources,
                    std::shared_ptr<DeskloomContinuityController::MigrationCells> cells) {
    Concurrency::checkCancellation();
    auto self = lockContinuityController(weak);
    if (!self->isStarted || self->isSleeping || self->executionGeneration != generation ||
        !self->isDisplayTopologySettled()) {
        throw SpaceContinuity::SpaceContinuityError::inconsistentSnapshot();
    }
    auto fresh = self->system->captureSnapshot();
    auto ledgerOrigins = DeskloomContinuityController::migrationOrigins(self->continuity->migrations());
    auto inLedger = [&](const SpaceContinuity::DesktopOrigin& origin) {
        return std::find(ledgerOrigins.begin(), ledgerOrigins.end(), origin) != ledgerOrigins.end();
    };
    std::set<std::string> alreadyMoved;
    for (const auto& candidate : candidates) {
        if (inLedger(candidate.origin)) {
            alreadyMoved.insert(candidate.displayIdentifier);
        }
    }
    std::vector<DesktopSnapshot> selected;
    for (const auto& candidate : candidates) {
        if (alreadyMoved.contains(candidate.displayIdentifier) || fresh.display(candidate.displayIdentifier) == nullptr) {
            selected.push_back(candidate);
        }
    }
    auto result = co_await self->continuity->restoreDesktops(selected, fresh.primaryDisplayIdentifier);
    auto resultOrigins = DeskloomContinuityController::migrationOrigins(result.desktops);
    std::vector<std::string> moved;
    for (const auto& source : sources) {
        bool any = std::any_of(selected.begin(), selected.end(), [&](const DesktopSnapshot& desktop) {
            return desktop.displayIdentifier == source &&
                   std::find(resultOrigins.begin(), resultOrigins.end(), desktop.origin) != resultOrigins.end();
        });
        if (any) {
            moved.push_back(source);
        }
    }
    cells->sources = std::move(moved);
    cells->target = fresh.primaryDisplayIdentifier;
    co_return result;
}

Task<DesktopRestoreResult> continuityReturn(Weak weak, std::string origin,
                                            std::shared_ptr<std::vector<std::string>> returnSources) {
    Concurrency::checkCancellation();
    auto self = lockContinuityController(weak);
    if (!self->isStarted || self->isSleeping || !self->isDisplayTopologySettled()) {
        throw SpaceContinuity::SpaceContinuityError::inconsistentSnapshot();
    }
    Logger::debug("[SpaceContinuity] automatic return started", "originDisplay:", origin);
    auto fresh = self->system->captureSnapshot();
    std::set<std::string> returning;
    for (const auto& migration : self->continuity->migrations()) {
        if (migration.origin.displayIdentifier == origin) {
            returning.insert(migration.desktopUUID);
        }
    }
    std::vector<std::string> sources;
    for (const auto& display : fresh.displays) {
        if (display.displayIdentifier == origin) {
            continue;
        }
        bool shows = std::any_of(display.spaces.begin(), display.spaces.end(),
                                 [&](const WindowTools::DisplaySpace& space) { return returning.contains(space.uuid()); });
        if (shows) {
            sources.push_back(display.displayIdentifier);
        }
    }
    *returnSources = std::move(sources);
    co_return co_await self->continuity->returnDesktops(std::move(origin));
}

Task<void> continuityRehomeGroups(std::shared_ptr<DeskloomContinuityController> self,
                                  std::map<std::string, std::vector<DesktopSnapshot>> groups) {
    // std::map iterates in ascending identifier order.
    for (auto& [origin, snapshots] : groups) {
        std::vector<std::string> keys;
        for (const auto& snapshot : snapshots) {
            keys.push_back(snapshot.space.uuid);
        }
        co_await self->performRestore(self->rehomeOperation(origin, std::move(snapshots)));
        Logger::debug("[SpaceContinuity] rehomed misassigned desktops", "originDisplay:", origin, "desktopUUIDs:",
                      LogItems::list(keys));
    }
}
} // namespace

Task<void> DeskloomContinuityController::rehomeMisassignedDesktops(SpaceContinuitySnapshot snapshot) {
    // A key listed under two displays keeps its first.
    std::map<std::string, std::string> liveIndex;
    for (const auto& display : snapshot.displays) {
        for (const auto& space : display.spaces) {
            if (space.type == 0) {
                liveIndex.emplace(space.uuid(), display.displayIdentifier);
            }
        }
    }
    auto ledgerOrigins = migrationOrigins(continuity->migrations());
    std::map<std::string, std::vector<DesktopSnapshot>> groups;
    for (const auto& [identifier, snapshots] : snapshotsByDisplay) {
        for (const auto& desktop : snapshots) {
            if (std::find(ledgerOrigins.begin(), ledgerOrigins.end(), desktop.origin) != ledgerOrigins.end()) {
                continue;
            }
            auto live = liveIndex.find(desktop.space.uuid);
            if (live == liveIndex.end() || live->second == desktop.origin.displayIdentifier ||
                snapshot.display(desktop.origin.displayIdentifier) == nullptr) {
                continue;
            }
            groups[desktop.origin.displayIdentifier].push_back(desktop);
        }
    }
    if (groups.empty()) {
        co_return;
    }
    co_await continuityRehomeGroups(shared_from_this(), std::move(groups));
}

DeskloomContinuityController::Operation
DeskloomContinuityController::rehomeOperation(std::string originDisplayIdentifier,
                                              std::vector<DesktopSnapshot> snapshots) {
    return [weak = weak_from_this(), origin = std::move(originDisplayIdentifier),
            snapshots = std::move(snapshots)]() { return continuityRehome(weak, origin, snapshots); };
}

DeskloomContinuityController::Operation
DeskloomContinuityController::migrationOperation(std::uint64_t generation, std::vector<DesktopSnapshot> snapshots,
                                                 std::vector<std::string> sourceDisplayIdentifiers,
                                                 std::shared_ptr<MigrationCells> cells) {
    return [weak = weak_from_this(), generation, snapshots = std::move(snapshots),
            sources = std::move(sourceDisplayIdentifiers),
            cells = std::move(cells)]() { return continuityMigration(weak, generation, snapshots, sources, cells); };
}

DeskloomContinuityController::Operation
DeskloomContinuityController::returnOperation(std::string originDisplayIdentifier,
                                              std::shared_ptr<std::vector<std::string>> returnSources) {
    return [weak = weak_from_this(), origin = std::move(originDisplayIdentifier),
            returnSources = std::move(returnSources)]() { return continuityReturn(weak, origin, returnSources); };
}

void DeskloomContinuityController::postRestoreSucceeded(const std::string& sourceDisplayIdentifier,
                                                        const std::string& targetDisplayIdentifier) {
    auto nameOf = [&](const std::string& identifier) {
        if (auto found = displayNames.find(identifier); found != displayNames.end()) {
            return found->second;
        }
        for (const auto& screen : NSScreen::screens()) {
            if (WindowTools::displayIdentifier(*screen) == identifier) {
                return screen->localizedName();
            }
        }
        return identifier;
    };
    RestoreSucceededInfo info{sourceDisplayIdentifier, nameOf(sourceDisplayIdentifier), targetDisplayIdentifier,
                              nameOf(targetDisplayIdentifier)};
    Foundation::Notification notification;
    notification.name = std::string(restoreSucceededNotification);
    notification.object = this;
    notification.objects.emplace(std::string(restoreSucceededInfoKey), std::move(info));
    Foundation::NotificationCenter::defaultCenter().post(notification);
}

std::vector<SpaceContinuity::SpaceContinuityRecording::Screen>
DeskloomContinuityController::recordingScreens(const std::vector<std::shared_ptr<NSScreen>>& screens,
                                               const NSScreen& reference) {
    std::vector<ScreenFrames> frames;
    for (const auto& screen : screens) {
        frames.push_back({WindowTools::displayIdentifier(*screen), screen->frame(), screen->visibleFrame()});
    }
    return recordingScreens(frames, reference.frame());
}

std::vector<SpaceContinuity::SpaceContinuityRecording::Screen>
DeskloomContinuityController::recordingScreens(const std::vector<ScreenFrames>& screens, CGRect referenceFrame) {
    // AppKit's y grows upwards from the bottom of the reference screen; the window server's downwards from its top.
    auto flipped = [&](CGRect rect) {
        return CGRect{{rect.origin.x, referenceFrame.size.height - (rect.origin.y + rect.size.height)}, rect.size};
    };
    std::vector<Recording::Screen> records;
    for (const auto& screen : screens) {
        records.push_back({screen.identifier, flipped(screen.frame), flipped(screen.visibleFrame)});
    }
    return records;
}

// MARK: Support functions

std::vector<SpaceContinuity::DesktopOrigin>
DeskloomContinuityController::migrationOrigins(const std::vector<DesktopMigration>& migrations) {
    std::vector<DesktopOrigin> origins;
    for (const auto& migration : migrations) {
        origins.push_back(migration.origin);
    }
    return origins;
}

std::vector<std::string>
DeskloomContinuityController::migrationOriginDisplayIdentifiers(const std::vector<DesktopMigration>& migrations) {
    std::vector<std::string> identifiers;
    for (const auto& migration : migrations) {
        identifiers.push_back(migration.origin.displayIdentifier);
    }
    return identifiers;
}

std::vector<std::string>
DeskloomContinuityController::migrationDesktopUUIDs(const std::vector<DesktopMigration>& migrations) {
    std::vector<std::string> uuids;
    for (const auto& migration : migrations) {
        uuids.push_back(migration.desktopUUID);
    }
    return uuids;
}

std::vector<std::string>
DeskloomContinuityController::displayIdentifiers(const std::vector<SpaceContinuitySnapshot::Display>& displays) {
    std::vector<std::string> identifiers;
    for (const auto& display : displays) {
        identifiers.push_back(display.displayIdentifier);
    }
    return identifiers;
}

std::map<std::string, SpaceContinuity::DesktopOrigin>
DeskloomContinuityController::originIndex(const std::vector<std::pair<std::string, DesktopOrigin>>& pairs) {
    std::map<std::string, DesktopOrigin> index;
    for (const auto& [uuid, origin] : pairs) {
        index.emplace(uuid, origin);
    }
    return index;
}

DesktopSnapshot DeskloomContinuityController::resolveOrigin(
    const DesktopSnapshot& snapshot, const std::map<std::string, DesktopOrigin>& originsByDesktopUUID,
    const std::vector<DesktopMigration>& migrations, const std::set<std::string>& skippingDesktopUUIDs,
    const std::string& onDisplay) {
    auto resolved = snapshot;
    if (auto found = originsByDesktopUUID.find(snapshot.space.uuid); found != originsByDesktopUUID.end()) {
        resolved.origin = found->second;
        return resolved;
    }
    for (const auto& migration : migrations) {
        if (!skippingDesktopUUIDs.contains(migration.desktopUUID) && migration.targetDisplayIdentifier == onDisplay &&
            migration.targetSpaceIndex == snapshot.origin.spaceIndex) {
            resolved.origin = migration.origin;
            return resolved;
        }
    }
    return resolved;
}

std::vector<DesktopSnapshot> DeskloomContinuityController::pendingSnapshots(const std::vector<std::string>& inOrder) const {
    std::vector<DesktopSnapshot> snapshots;
    for (const auto& identifier : inOrder) {
        if (auto found = pendingDisconnections.find(identifier); found != pendingDisconnections.end()) {
            snapshots.insert(snapshots.end(), found->second.begin(), found->second.end());
        }
    }
    return snapshots;
}

std::vector<std::string>
DeskloomContinuityController::identifiersWithPendingDisconnections(const std::vector<std::string>& identifiers) const {
    std::vector<std::string> result;
    for (const auto& identifier : identifiers) {
        if (pendingDisconnections.contains(identifier)) {
            result.push_back(identifier);
        }
    }
    return result;
}

bool DeskloomContinuityController::isWithinReturnAttempts(const std::vector<std::string>& identifiers) const {
    return std::all_of(identifiers.begin(), identifiers.end(), [&](const std::string& identifier) {
        auto found = attempts.find(identifier);
        return found == attempts.end() || found->second <= maximumCountedFailures;
    });
}

std::set<std::string> DeskloomContinuityController::displaysWithMigrations(const std::set<std::string>& identifiers,
                                                                           const std::set<std::string>& bounding) const {
    std::set<std::string> result;
    for (const auto& identifier : identifiers) {
        if (!bounding.contains(identifier)) {
            continue;
        }
        for (const auto& migration : continuity->migrations()) {
            if (migration.origin.displayIdentifier == identifier) {
                result.insert(identifier);
                break;
            }
        }
    }
    return result;
}

std::vector<std::string> DeskloomContinuityController::sortedIdentifiers(const std::set<std::string>& identifiers) {
    return {identifiers.begin(), identifiers.end()};
}

void DeskloomContinuityController::removeIdentifiers(std::vector<std::string>& from,
                                                     const std::vector<std::string>& identifiers) {
    std::erase_if(from, [&](const std::string& identifier) {
        return std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end();
    });
}

void DeskloomContinuityController::removeIdentifier(const std::string& identifier, std::vector<std::string>& from) {
    std::erase(from, identifier);
}

} // namespace Deskloom
