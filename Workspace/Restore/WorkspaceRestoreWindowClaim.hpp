#pragma once

#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <cstddef>
#include <map>
#include <vector>

namespace Workspace {

// A live window a restore claimed for a saved window, and how it was found.
struct WorkspaceRestoreWindowClaim {
    WorkspaceWindowIDRegistry::Claim claim;
    WorkspaceRestoreAction action = WorkspaceRestoreAction::sameWindowID;

    friend bool operator==(const WorkspaceRestoreWindowClaim&, const WorkspaceRestoreWindowClaim&) = default;
};

// A run's claims by saved window. The windows they hold are counted as claims come and go, so whether a window is
// taken needs no pass over every claim; claims are replaced whole, never changed in place.
class WorkspaceRestoreWindowClaims {
public:
    using Claims = std::map<Foundation::UUID, WorkspaceRestoreWindowClaim>;
    using const_iterator = Claims::const_iterator;

    const_iterator begin() const { return claims_.begin(); }
    const_iterator end() const { return claims_.end(); }
    const_iterator find(const Foundation::UUID& snapshotUUID) const { return claims_.find(snapshotUUID); }
    bool contains(const Foundation::UUID& snapshotUUID) const { return claims_.contains(snapshotUUID); }
    const WorkspaceRestoreWindowClaim& at(const Foundation::UUID& snapshotUUID) const { return claims_.at(snapshotUUID); }
    std::size_t size() const { return claims_.size(); }
    bool empty() const { return claims_.empty(); }

    void insert_or_assign(const Foundation::UUID& snapshotUUID, const WorkspaceRestoreWindowClaim& claim) {
        auto [entry, added] = claims_.try_emplace(snapshotUUID, claim);
        if (!added) {
            release(entry->second.claim.windowID);
            entry->second = claim;
        }
        ++claimsByWindowID_[claim.claim.windowID];
    }
    void erase(const_iterator entry) {
        release(entry->second.claim.windowID);
        claims_.erase(entry);
    }
    void clear() {
        claims_.clear();
        claimsByWindowID_.clear();
    }

    // Whether any claim holds the window.
    bool holds(CGWindowID windowID) const { return claimsByWindowID_.contains(windowID); }
    // The distinct windows the claims hold, ascending.
    std::vector<CGWindowID> windowIDs() const {
        std::vector<CGWindowID> windowIDs;
        windowIDs.reserve(claimsByWindowID_.size());
        for (const auto& entry : claimsByWindowID_) {
            windowIDs.push_back(entry.first);
        }
        return windowIDs;
    }

    friend bool operator==(const WorkspaceRestoreWindowClaims& left, const WorkspaceRestoreWindowClaims& right) {
        return left.claims_ == right.claims_;
    }

private:
    void release(CGWindowID windowID) {
        auto counted = claimsByWindowID_.find(windowID);
        if (counted != claimsByWindowID_.end() && --counted->second == 0) {
            claimsByWindowID_.erase(counted);
        }
    }

    Claims claims_;
    std::map<CGWindowID, std::size_t> claimsByWindowID_;
};

} // namespace Workspace
