#pragma once

#include "Platform/Simulator/Model/Identifiers.hpp"

#include <optional>
#include <string>

namespace Simulator {

// One desktop. Ids and UUIDs are unique across displays; the UUID may be empty.
struct Space {
    SpaceID id = 0;
    std::string uuid;
    std::int64_t type = ordinarySpaceType;
    DisplayID display = 0;
    // The owner of a full-screen desktop.
    std::optional<WindowID> fullScreenWindow;
    // Window-server settings that private calls change.
    std::int32_t absoluteLevel = 0;
    std::optional<std::int32_t> compatID;
    bool shownAsOverlay = false;
};

struct SpaceSpec {
    std::int64_t type = ordinarySpaceType;
    // Nothing: a fresh UUID; an empty text: a desktop without UUID.
    std::optional<std::string> uuid;
    std::optional<SpaceID> id;
};

} // namespace Simulator
