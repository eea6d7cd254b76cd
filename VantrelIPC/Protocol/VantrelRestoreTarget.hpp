#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace VantrelIPC {

// The restore session and the desktop a restore step addresses.
struct VantrelRestoreTarget {
    Foundation::UUID sessionID;
    std::string spaceUUID;
    std::string displayIdentifier;

    friend bool operator==(const VantrelRestoreTarget&, const VantrelRestoreTarget&) = default;
};

// Every field is required.
void to_json(nlohmann::json& json, const VantrelRestoreTarget& target);
void from_json(const nlohmann::json& json, VantrelRestoreTarget& target);

} // namespace VantrelIPC
