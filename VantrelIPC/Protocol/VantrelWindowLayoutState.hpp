#pragma once

#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace VantrelIPC {

// One window as the companion's captured layout state shows it.
struct VantrelWindowLayoutState {
    VantrelWindowIdentity identity;
    std::string spaceUUID;
    std::optional<CGRect> logicalFrame;
    std::optional<bool> isFloating;

    friend bool operator==(const VantrelWindowLayoutState&, const VantrelWindowLayoutState&) = default;
};

// `identity` and `spaceUUID` are required; an unreadable frame or flag reads as absent, and absent ones are
// left out when written.
void to_json(nlohmann::json& json, const VantrelWindowLayoutState& state);
void from_json(const nlohmann::json& json, VantrelWindowLayoutState& state);

} // namespace VantrelIPC
