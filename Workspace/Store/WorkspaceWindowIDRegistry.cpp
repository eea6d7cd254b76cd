/*
 * Tracks which live window stands for which recorded window, and grants, checks and undoes
 * ownership of live windows. Public methods take the lock and forward to their namesake on Locked,
 * which works on the shared State. A claim writes the mapping, both directions of ownership and a
 * claim identifier, and returns the values it replaced, which rollback needs later. Reconciling,
 * or forgetting a process, drops what is recorded for window numbers that died or changed process.
 * Code inside withLock must use the Locked it is given, because the mutex is not recursive.
 */
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/Support/Hasher.hpp"

#include <algorithm>

namespace Workspace {

using Registry = WorkspaceWindowIDRegistry;

// Feeds in the same two fields that equality compares, so equal assignments hash alike.
std::size_t Registry::AssignmentHash::operator()(const Assignment& assignment) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(assignment.profileID);
    hasher.combine(assignment.snapshotUUID);
    return hasher.finalize();
}

namespace {

// Returns a copy, or nothing for a missing key, so claim can keep an old value while it overwrites
// the entry it came from.
template <class Map, class Key> auto valueOf(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
    auto found = map.find(key);
    return found == map.end() ? std::nullopt : std::optional(found->second);
}

} // namespace

// MARK: - Operations with the lock held

void Registry::Locked::setOwner(CGWindowID windowID, const Assignment& assignment) {
    // Clearing first removes the previous owner's reverse entry, and emplace would not overwrite
    // an existing owner. Another window held by this assignment is not cleared here; claim does
    // that beforehand.
    dropOwner(windowID);
    state_.ownerByWindowID.emplace(windowID, assignment);
    state_.ownedWindowIDByAssignment.insert_or_assign(assignment, windowID);
}

void Registry::Locked::dropOwner(CGWindowID windowID) {
    auto entry = state_.ownerByWindowID.find(windowID);
    if (entry == state_.ownerByWindowID.end()) {
        return;
    }
    auto owned = state_.ownedWindowIDByAssignment.find(entry->second);
    // The reverse entry goes only while it names this window; if the assignment is by now recorded
    // as holding another one, that newer entry stays.
    if (owned != state_.ownedWindowIDByAssignment.end() && owned->second == windowID) {
        state_.ownedWindowIDByAssignment.erase(owned);
    }
    state_.ownerByWindowID.erase(entry);
}

// Removes every trace of a window number. Several assignments may map to it, so mappings are
// searched by value while the other maps are erased by key. An unknown number changes nothing.
void Registry::Locked::forget(CGWindowID windowID) {
    std::erase_if(state_.windowIDByAssignment, [&](const auto& entry) { return entry.second == windowID; });
    dropOwner(windowID);
    state_.claimIDByWindowID.erase(windowID);
    state_.identities.erase(windowID);
}

// Drops the mapping, ownership and claim identifier of one recorded window. Identities stay, since
// they describe the live window and not the assignment.
void Registry::Locked::releaseAssignment(const Assignment& assignment) {
    state_.windowIDByAssignment.erase(assignment);
    state_.ownedWindowIDByAssignment.erase(assignment);
    for (auto it = state_.ownerByWindowID.begin(); it != state_.ownerByWindowID.end();) {
        if (it->second == assignment) {
            // The identifier is erased while the iterator still gives the window number. Erasing
            // the owner then yields the next element, so only the other branch advances.
            state_.claimIDByWindowID.erase(it->first);
            it = state_.ownerByWindowID.erase(it);
        } else {
            ++it;
        }
    }
}

// Keys are copied out first, because releaseAssignment erases from the map being walked.
void Registry::Locked::releaseMatching(const Foundation::UUID& profileID, const std::set<Foundation::UUID>& keeping) {
    std::vector<Assignment> released;
    for (const auto& entry : state_.windowIDByAssignment) {
        if (entry.first.profileID == profileID && !keeping.contains(entry.first.snapshotUUID)) {
            released.push_back(entry.first);
        }
    }
    for (const auto& assignment : released) {
        releaseAssignment(assignment);
    }
}

// Releases only the assignments whose window changes or disappears, so unchanged ones keep their
// owner and claim. With A on 10 and B on 11, a new map of A to 10, B to 12 and C to 13 releases B
// alone, then writes all three. Other profiles are untouched.
void Registry::Locked::replaceWindowIDs(const Foundation::UUID& profileID,
                                        const std::map<Foundation::UUID, CGWindowID>& windowIDsBySnapshotUUID) {
    std::vector<Assignment> changed;
    for (const auto& entry : state_.windowIDByAssignment) {
        if (entry.first.profileID != profileID) {
            continue;
        }
        auto replacement = valueOf(windowIDsBySnapshotUUID, entry.first.snapshotUUID);
        // A recorded window absent from the new map yields an empty optional, which differs from
        // any number and so counts as changed.
        if (replacement != entry.second) {
            changed.push_back(entry.first);
        }
    }
    for (const auto& assignment : changed) {
        releaseAssignment(assignment);
    }
    for (const auto& entry : windowIDsBySnapshotUUID) {
        state_.windowIDByAssignment[Assignment{profileID, entry.first}] = entry.second;
    }
}

// An unknown launch date stays empty, and empty differs from a known date. A window seen first
// without a date and later with one therefore counts as belonging to another launch.
Registry::WindowIdentity Registry::identityOf(const AXLiveWindowSnapshot& window) {
    WindowIdentity identity{window.snapshot.appInfo.pid, std::nullopt};
    if (window.processLaunchDate) {
        identity.processLaunchDate = WindowTools::ProcessStartTime::fromDate(*window.processLaunchDate);
    }
    return identity;
}

void Registry::Locked::reconcile(const std::vector<AXLiveWindowSnapshot>& liveWindows,
                                 const std::optional<std::set<CGWindowID>>& scope) {
    std::set<CGWindowID> live;
    for (const auto& window : liveWindows) {
        live.insert(window.windowID);
    }
    // The three maps can hold different numbers, for instance a mapping for a window that no
    // reconcile has seen yet, so dead numbers are looked for in their union. Collecting them first
    // also lets forget erase freely.
    std::set<CGWindowID> known;
    for (const auto& entry : state_.identities) known.insert(entry.first);
    for (const auto& entry : state_.windowIDByAssignment) known.insert(entry.second);
    for (const auto& entry : state_.ownerByWindowID) known.insert(entry.first);
    for (CGWindowID windowID : known) {
        if (scope && !scope->contains(windowID)) {
            continue;
        }
        if (!live.contains(windowID)) {
            forget(windowID);
        }
    }
    for (const auto& window : liveWindows) {
        auto identity = identityOf(window);
        auto stored = valueOf(state_.identities, window.windowID);
        // A live number whose process changed is a different window: if 7 was stored with pid 50
        // and now has pid 61, its mappings, owner and claim go. The scope is not consulted here.
        // The new identity is written afterwards because forget erases it too.
        if (stored && *stored != identity) {
            forget(window.windowID);
        }
        state_.identities[window.windowID] = identity;
    }
}

std::optional<CGWindowID> Registry::Locked::windowID(const Foundation::UUID& profileID,
                                                     const Foundation::UUID& snapshotUUID) const {
    return valueOf(state_.windowIDByAssignment, Assignment{profileID, snapshotUUID});
}

std::map<Foundation::UUID, CGWindowID> Registry::Locked::windowIDs(const Foundation::UUID& profileID) const {
    std::map<Foundation::UUID, CGWindowID> result;
    for (const auto& entry : state_.windowIDByAssignment) {
        if (entry.first.profileID == profileID) {
            result[entry.first.snapshotUUID] = entry.second;
        }
    }
    return result;
}

// A free window, or one this assignment already owns, is granted under each policy. If P's
// recorded window A owns window 5, takeOverOtherProfiles refuses P's B but grants a recorded
// window of Q; ifAvailable refuses both, and takeOver grants both.
std::optional<Registry::Claim> Registry::Locked::claim(CGWindowID windowID, const Foundation::UUID& profileID,
                                                       const Foundation::UUID& snapshotUUID, ClaimPolicy policy) {
    Assignment assignment{profileID, snapshotUUID};
    auto owner = valueOf(state_.ownerByWindowID, windowID);
    if (owner && *owner != assignment) {
        bool allowed = policy == ClaimPolicy::takeOver ||
                       (policy == ClaimPolicy::takeOverOtherProfiles && owner->profileID != profileID);
        if (!allowed) {
            return std::nullopt;
        }
    }
    Claim granted;
    granted.assignment = assignment;
    granted.windowID = windowID;
    granted.previousOwner = owner;
    // The old mapping and the identity behind it are read before anything is written, so that
    // rollback can tell whether that window number still means the same window.
    granted.previousMapping = valueOf(state_.windowIDByAssignment, assignment);
    if (granted.previousMapping) {
        granted.previousMappingIdentity = valueOf(state_.identities, *granted.previousMapping);
    }
    // A recorded window holds one live window at most, so the one it held before is let go.
    // Otherwise that window would still name this assignment as owner after the reverse entry
    // moves on.
    if (auto owned = valueOf(state_.ownedWindowIDByAssignment, assignment)) {
        granted.previousOwnedWindowID = *owned;
        if (*owned != windowID) {
            state_.claimIDByWindowID.erase(*owned);
            dropOwner(*owned);
        }
    }
    state_.windowIDByAssignment[assignment] = windowID;
    setOwner(windowID, assignment);
    // Overwriting the identifier makes any earlier claim on this window invalid, even one by the
    // same assignment.
    state_.claimIDByWindowID.insert_or_assign(windowID, granted.id);
    return granted;
}

// Both the identifier and the owner must match. A missing entry compares unequal, so a forgotten
// or released window makes the claim invalid.
bool Registry::Locked::isClaimValid(const Claim& claim) const {
    return valueOf(state_.claimIDByWindowID, claim.windowID) == claim.id &&
           valueOf(state_.ownerByWindowID, claim.windowID) == claim.assignment;
}

// Does nothing for a claim that was superseded or released, so a late rollback cannot disturb the
// newer owner.
void Registry::Locked::rollback(const Claim& claim) {
    if (!isClaimValid(claim)) {
        return;
    }
    CGWindowID windowID = claim.windowID;
    dropOwner(windowID);
    state_.claimIDByWindowID.erase(windowID);

    std::optional<WindowIdentity> identityNow;
    if (claim.previousMapping) {
        identityNow = valueOf(state_.identities, *claim.previousMapping);
    }
    // With no previous mapping both sides are empty and count as unchanged; the mapping is then
    // erased, as there was none before the claim. If the old number was forgotten or reused
    // meanwhile, the mapping is erased as well instead of pointing at a different window.
    bool unchanged = identityNow == claim.previousMappingIdentity;
    if (unchanged && claim.previousMapping) {
        state_.windowIDByAssignment[claim.assignment] = *claim.previousMapping;
    } else {
        state_.windowIDByAssignment.erase(claim.assignment);
    }

    // A takeover leaves the displaced owner's mapping in place. Ownership returns only if that
    // mapping still names this window, as the displaced owner may have been released or moved
    // since. This runs after the mapping is restored, because the previous owner can be the
    // claiming assignment itself.
    if (claim.previousOwner &&
        valueOf(state_.windowIDByAssignment, *claim.previousOwner) == std::optional<CGWindowID>(windowID)) {
        setOwner(windowID, *claim.previousOwner);
        state_.claimIDByWindowID.insert_or_assign(windowID, Foundation::UUID());
    }

    // The window the assignment held earlier is given back only if it is still known and nobody
    // has taken it since. When it is the claimed window itself, the step above has already dealt
    // with it.
    if (auto owned = claim.previousOwnedWindowID; owned && *owned != windowID && unchanged &&
                                                  state_.identities.contains(*owned) &&
                                                  !state_.ownerByWindowID.contains(*owned)) {
        setOwner(*owned, claim.assignment);
        state_.claimIDByWindowID.insert_or_assign(*owned, Foundation::UUID());
    }
}

void Registry::Locked::release(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID,
                               std::optional<CGWindowID> windowID) {
    Assignment assignment{profileID, snapshotUUID};
    // When a number is given, a missing mapping also fails this comparison, so a caller with
    // outdated knowledge releases nothing.
    if (windowID && valueOf(state_.windowIDByAssignment, assignment) != windowID) {
        return;
    }
    releaseAssignment(assignment);
}

void Registry::Locked::pruneAssignments(const Foundation::UUID& profileID, const std::set<Foundation::UUID>& keeping) {
    releaseMatching(profileID, keeping);
}

// With nothing to keep, each mapped window of the profile is released.
void Registry::Locked::forgetProfile(const Foundation::UUID& profileID) { releaseMatching(profileID, {}); }

void Registry::Locked::forgetProcess(std::int32_t pid,
                                     const std::optional<WindowTools::ProcessStartTime>& currentLaunch) {
    std::vector<CGWindowID> gone;
    for (const auto& entry : state_.identities) {
        const auto& identity = entry.second;
        if (identity.pid != pid) {
            continue;
        }
        // With no current launch, all windows recorded under the pid go. A window whose own launch
        // date is unknown goes too, since it cannot be matched to the running process.
        if (!currentLaunch || !identity.processLaunchDate || *identity.processLaunchDate != *currentLaunch) {
            gone.push_back(entry.first);
        }
    }
    for (CGWindowID windowID : gone) {
        forget(windowID);
    }
}

// Lists the windows claim would refuse under the same policy, so the two must change together. The
// assignment's own window is left out, and takeOver refuses nothing.
std::set<CGWindowID> Registry::Locked::unavailableWindowIDs(const Foundation::UUID& profileID,
                                                            const Foundation::UUID& snapshotUUID,
                                                            ClaimPolicy policy) const {
    std::set<CGWindowID> result;
    if (policy == ClaimPolicy::takeOver) {
        return result;
    }
    Assignment assignment{profileID, snapshotUUID};
    for (const auto& entry : state_.ownerByWindowID) {
        if (entry.second == assignment) {
            continue;
        }
        if (policy == ClaimPolicy::ifAvailable || entry.second.profileID == profileID) {
            result.insert(entry.first);
        }
    }
    return result;
}

// MARK: - Each operation under the lock of its own

void Registry::replaceWindowIDs(const Foundation::UUID& profileID,
                                const std::map<Foundation::UUID, CGWindowID>& windowIDsBySnapshotUUID) {
    withLock([&](Locked& locked) { locked.replaceWindowIDs(profileID, windowIDsBySnapshotUUID); });
}

void Registry::replaceWindowIDs(const Foundation::UUID& profileID,
                                const std::map<Foundation::UUID, CGWindowID>& windowIDsBySnapshotUUID,
                                const std::vector<AXLiveWindowSnapshot>& liveWindows) {
    // Reconciling afterwards could forget mappings just written, where a window number has changed
    // process. Other threads may act between the two steps.
    reconcile(liveWindows);
    replaceWindowIDs(profileID, windowIDsBySnapshotUUID);
}

void Registry::reconcile(const std::vector<AXLiveWindowSnapshot>& liveWindows,
                         const std::optional<std::set<CGWindowID>>& scope) {
    withLock([&](Locked& locked) { locked.reconcile(liveWindows, scope); });
}

std::optional<CGWindowID> Registry::windowID(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID) {
    return withLock([&](Locked& locked) { return locked.windowID(profileID, snapshotUUID); });
}

std::map<Foundation::UUID, CGWindowID> Registry::windowIDs(const Foundation::UUID& profileID) {
    return withLock([&](Locked& locked) { return locked.windowIDs(profileID); });
}

std::optional<Registry::Claim> Registry::claim(CGWindowID windowID, const Foundation::UUID& profileID,
                                               const Foundation::UUID& snapshotUUID, ClaimPolicy policy) {
    return withLock([&](Locked& locked) { return locked.claim(windowID, profileID, snapshotUUID, policy); });
}

bool Registry::isClaimValid(const Claim& claim) {
    return withLock([&](Locked& locked) { return locked.isClaimValid(claim); });
}

void Registry::rollback(const Claim& claim) {
    withLock([&](Locked& locked) { locked.rollback(claim); });
}

void Registry::release(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID,
                       std::optional<CGWindowID> windowID) {
    withLock([&](Locked& locked) { locked.release(profileID, snapshotUUID, windowID); });
}

void Registry::pruneAssignments(const Foundation::UUID& profileID, const std::set<Foundation::UUID>& keeping) {
    withLock([&](Locked& locked) { locked.pruneAssignments(profileID, keeping); });
}

void Registry::forgetProfile(const Foundation::UUID& profileID) {
    withLock([&](Locked& locked) { locked.forgetProfile(profileID); });
}

void Registry::forgetProcess(std::int32_t pid) {
    // A system query: made before the lock is taken.
    auto currentLaunch = WindowTools::processStartTime(pid);
    withLock([&](Locked& locked) { locked.forgetProcess(pid, currentLaunch); });
}

std::set<CGWindowID> Registry::unavailableWindowIDs(const Foundation::UUID& profileID,
                                                    const Foundation::UUID& snapshotUUID, ClaimPolicy policy) {
    return withLock([&](Locked& locked) { return locked.unavailableWindowIDs(profileID, snapshotUUID, policy); });
}

} // namespace Workspace
