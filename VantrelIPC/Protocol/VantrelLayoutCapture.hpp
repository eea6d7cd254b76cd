#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace VantrelIPC {

// What `captureLayout` asks for: one desktop's layout, with the recorded snapshot of each window.
struct VantrelLayoutCapture {
    std::string spaceUUID;
    std::map<std::uint32_t, Foundation::UUID> snapshotUUIDByWindowID;

    friend bool operator==(const VantrelLayoutCapture&, const VantrelLayoutCapture&) = default;
};

// Both fields are required; the map is a flat array alternating window id and snapshot UUID.
void to_json(nlohmann::json& json, const VantrelLayoutCapture& capture);
void from_json(const nlohmann::json& json, VantrelLayoutCapture& capture);

} // namespace VantrelIPC
