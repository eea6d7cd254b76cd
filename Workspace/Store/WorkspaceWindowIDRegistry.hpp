#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "WindowTools/Processes/ProcessStartTime.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"

#include <concepts>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Workspace {

// Which live window stands for each recorded window of each profile, and which recorded window holds a live window
// while a restore works on it. Window numbers and process ids are reused, so every fact about a window number is
// dropped as soon as that number is no longer live or belongs to another launch of a process. Nothing is saved.
//
// One lock guards everything. Every operation takes it for its whole body and calls nothing outside while holding
// it. A caller that needs several operations as one step (check a claim, then roll it back) uses `withLock`, whose
// body gets the same operations without any further locking and must not suspend.
class WorkspaceWindowIDRegistry {
public:
    // One recorded window: its profile and its `uuid`.
    struct Assignment {
        Foundation::UUID profileID;
        Foundation::UUID snapshotUUID;
        friend bool operator==(const Assignment&, const Assignment&) = default;
    };

    struct AssignmentHash {
        std::size_t operator()(const Assignment& assignment) const noexcept;
    };

    // The launch of a process that owned a window number when it was last seen live.
    struct WindowIdentity {
        std::int32_t pid = 0;
        std::optional<WindowTools::ProcessStartTime> processLaunchDate;
        friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;
    };

    // The launch that owns the live window now.
    static WindowIdentity identityOf(const AXLiveWindowSnapshot& window);

    enum class ClaimPolicy { ifAvailable, takeOverOtherProfiles, takeOver };

    // A granted claim; the caller keeps it to check or undo the claim later.
    struct Claim {
        Foundation::UUID id;
        Assignment assignment;
        CGWindowID windowID = 0;
        std::optional<Assignment> previousOwner;
        std::optional<CGWindowID> previousMapping;
        std::optional<WindowIdentity> previousMappingIdentity;
        std::optional<CGWindowID> previousOwnedWindowID;
        friend bool operator==(const Claim&, const Claim&) = default;
    };

    struct State {
        // Which live window stands for a recorded window. Two assignments may map to the same window.
        std::unordered_map<Assignment, CGWindowID, AssignmentHash> windowIDByAssignment;
        // Ownership and its claim identifier are set and removed together.
        std::unordered_map<CGWindowID, Assignment> ownerByWindowID;
        // The same ownership the other way round (a recorded window holds one live window at most), so a claim
        // finds what its recorded window held without a pass over every owner.
        std::unordered_map<Assignment, CGWindowID, AssignmentHash> ownedWindowIDByAssignment;
        std::unordered_map<CGWindowID, Foundation::UUID> claimIDByWindowID;
        std::unordered_map<CGWindowID, WindowIdentity> identities;
        friend bool operator==(const State&, const State&) = default;
    };

    // The operations on the state, for a caller that holds the lock (inside `withLock`).
    class Locked {
    public:
        void replaceWindowIDs(const Foundation::UUID& profileID,
                              const std::map<Foundation::UUID, CGWindowID>& windowIDsBySnapshotUUID);
        // `scope`: forget only window numbers within it (identities are still recorded for every live window).
        void reconcile(const std::vector<AXLiveWindowSnapshot>& liveWindows,
                       const std::optional<std::set<CGWindowID>>& scope = std::nullopt);
        std::optional<CGWindowID> windowID(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID) const;
        std::map<Foundation::UUID, CGWindowID> windowIDs(const Foundation::UUID& profileID) const;
        // Nothing when the policy refuses; a refusal changes nothing.
        std::optional<Claim> claim(CGWindowID windowID, const Foundation::UUID& profileID,
                                   const Foundation::UUID& snapshotUUID, ClaimPolicy policy);
        bool isClaimValid(const Claim& claim) const;
        // Undoes a claim that is still valid; ownership handed back carries a new claim identifier.
        void rollback(const Claim& claim);
        // Only while the mapping is still `windowID`, when one is given.
        void release(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID,
                     std::optional<CGWindowID> windowID = std::nullopt);
        void pruneAssignments(const Foundation::UUID& profileID, const std::set<Foundation::UUID>& keeping);
        void forgetProfile(const Foundation::UUID& profileID);
        // Forgets the windows of `pid` unless they belong to `currentLaunch`, the launch running under it now.
        void forgetProcess(std::int32_t pid, const std::optional<WindowTools::ProcessStartTime>& currentLaunch);
        std::set<CGWindowID> unavailableWindowIDs(const Foundation::UUID& profileID,
                                                  const Foundation::UUID& snapshotUUID, ClaimPolicy policy) const;
        const State& state() const { return state_; }

    private:
        friend class WorkspaceWindowIDRegistry;
        explicit Locked(State& state) : state_(state) {}
        void forget(CGWindowID windowID);
        // Every change of ownership goes through these two, which keep both directions of it.
        void setOwner(CGWindowID windowID, const Assignment& assignment);
        void dropOwner(CGWindowID windowID);
        void releaseAssignment(const Assignment& assignment);
        void releaseMatching(const Foundation::UUID& profileID, const std::set<Foundation::UUID>& keeping);
        State& state_;
    };

    WorkspaceWindowIDRegistry() = default;
    WorkspaceWindowIDRegistry(const WorkspaceWindowIDRegistry&) = delete;
    WorkspaceWindowIDRegistry& operator=(const WorkspaceWindowIDRegistry&) = delete;

    // Runs `body` with the lock held and returns its result. The body must be synchronous: a coroutine (anything
    // awaitable) is refused at compile time, so the lock is never held across a suspension.
    template <class Body>
        requires std::invocable<Body&, Locked&>
    decltype(auto) withLock(Body&& body) {
        using Result = std::invoke_result_t<Body&, Locked&>;
        static_assert(!requires(Result& result) { result.operator co_await(); } &&
                          !requires(Result& result) { result.await_ready(); },
                      "the registry's lock is never held across a suspension");
        std::lock_guard lock(mutex_);
        Locked locked(state_);
        return body(locked);
    }

    void replaceWindowIDs(const Foundation::UUID& profileID,
                          const std::map<Foundation::UUID, CGWindowID>& windowIDsBySnapshotUUID);
    // Reconciles first and replaces after, each under the lock of its own.
    void replaceWindowIDs(const Foundation::UUID& profileID,
                          const std::map<Foundation::UUID, CGWindowID>& windowIDsBySnapshotUUID,
                          const std::vector<AXLiveWindowSnapshot>& liveWindows);
    void reconcile(const std::vector<AXLiveWindowSnapshot>& liveWindows,
                   const std::optional<std::set<CGWindowID>>& scope = std::nullopt);
    std::optional<CGWindowID> windowID(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID);
    std::map<Foundation::UUID, CGWindowID> windowIDs(const Foundation::UUID& profileID);
    std::optional<Claim> claim(CGWindowID windowID, const Foundation::UUID& profileID,
                               const Foundation::UUID& snapshotUUID, ClaimPolicy policy);
    bool isClaimValid(const Claim& claim);
    void rollback(const Claim& claim);
    void release(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID,
                 std::optional<CGWindowID> windowID = std::nullopt);
    void pruneAssignments(const Foundation::UUID& profileID, const std::set<Foundation::UUID>& keeping);
    void forgetProfile(const Foundation::UUID& profileID);
    // Reads the start time of the process now running under `pid` before taking the lock.
    void forgetProcess(std::int32_t pid);
    std::set<CGWindowID> unavailableWindowIDs(const Foundation::UUID& profileID, const Foundation::UUID& snapshotUUID,
                                              ClaimPolicy policy);

private:
    std::mutex mutex_;
    State state_;
};

} // namespace Workspace
