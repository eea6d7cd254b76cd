#pragma once

#include "VantrelIPC/Protocol/VantrelWindowLayoutState.hpp"

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace VantrelIPC {

// The companion's layout state: its windows and the filled-screen size per display.
struct VantrelLayoutState {
    std::vector<VantrelWindowLayoutState> windows;
    std::map<std::string, CGSize> filledScreenSizes;

    static VantrelLayoutState empty() { return {}; }

    friend bool operator==(const VantrelLayoutState&, const VantrelLayoutState&) = default;
};

// Fails only when the value is not an object: a missing or unreadable list or map reads as empty (one bad
// window makes the whole list unreadable).
void to_json(nlohmann::json& json, const VantrelLayoutState& state);
void from_json(const nlohmann::json& json, VantrelLayoutState& state);

} // namespace VantrelIPC
