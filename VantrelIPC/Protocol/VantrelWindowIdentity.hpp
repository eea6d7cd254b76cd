#pragma once

#include "Platform/Foundation/Values/Date.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace VantrelIPC {

// One window: its window number, its owner's process id and that process's launch time. Equal only when all
// three are, the dates exactly.
struct VantrelWindowIdentity {
    std::uint32_t windowID = 0;
    std::int32_t pid = 0;
    Foundation::Date processLaunchDate;

    friend bool operator==(const VantrelWindowIdentity&, const VantrelWindowIdentity&) = default;
};

// Every field is required.
void to_json(nlohmann::json& json, const VantrelWindowIdentity& identity);
void from_json(const nlohmann::json& json, VantrelWindowIdentity& identity);

} // namespace VantrelIPC
