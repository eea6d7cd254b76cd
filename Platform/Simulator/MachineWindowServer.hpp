#pragma once

#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/RecentLog.hpp"

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace Simulator {

// The window server's own state beyond displays, desktops and windows. Touched with the machine's lock held.
struct Machine::WindowServerState {
    DesktopOperationBehaviour desktopOperations;
    // Desktops asked for that have not appeared yet; removing one cancels it.
    std::set<SpaceID> pendingCreations;
    // Only the latest move of a window finishes.
    std::map<WindowID, std::uint64_t> windowMoveGeneration;
    std::uint64_t nextMoveGeneration = 1;

    RecentLog<SyntheticEvent, 4096> postedEvents;
    std::map<int, SymbolicHotKey> hotKeys;
    // (domain, current host) → key → value.
    std::map<std::pair<std::string, bool>, std::map<std::string, CFValue>> preferences;
    // Where a burst of swipes is heading, per display, while its switch runs.
    std::map<DisplayID, SpaceID> swipeTargets;

    struct Observer {
        std::uint32_t event = 0;
        WindowServerObserver callback;
    };
    std::map<std::uint64_t, Observer> observers;

    WindowServerState();
};

} // namespace Simulator
