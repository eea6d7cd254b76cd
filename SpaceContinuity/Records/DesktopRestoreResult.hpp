#pragma once

#include "SpaceContinuity/Records/DesktopMigration.hpp"

#include <vector>

namespace SpaceContinuity {

// What a restore, rehome or return hands back: the ledger entries of the desktops it moved, in the order of
// the desktops given to it.
struct DesktopRestoreResult {
    std::vector<DesktopMigration> desktops;

    friend bool operator==(const DesktopRestoreResult&, const DesktopRestoreResult&) = default;
};

} // namespace SpaceContinuity
