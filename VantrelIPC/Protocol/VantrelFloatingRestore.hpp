#pragma once

#include "VantrelIPC/Protocol/VantrelRestoreTarget.hpp"
#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace VantrelIPC {

// What `applyFloatingStates` carries: the floating state of each window of a desktop.
struct VantrelFloatingRestore {
    VantrelRestoreTarget target;
    std::vector<VantrelWindowIdentity> windows;
    std::map<std::uint32_t, bool> statesByWindowID;

    friend bool operator==(const VantrelFloatingRestore&, const VantrelFloatingRestore&) = default;
};

// Every field is required; the map is a flat array alternating window id and state.
void to_json(nlohmann::json& json, const VantrelFloatingRestore& restore);
void from_json(const nlohmann::json& json, VantrelFloatingRestore& restore);

} // namespace VantrelIPC
