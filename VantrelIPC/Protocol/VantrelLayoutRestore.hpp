#pragma once

#include "VantrelIPC/Protocol/VantrelRestoreTarget.hpp"
#include "VantrelIPC/Protocol/VantrelRestoreWindow.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace VantrelIPC {

// What `applyLayout` carries: the desktop, its windows and the layout snapshot to apply.
struct VantrelLayoutRestore {
    VantrelRestoreTarget target;
    std::vector<VantrelRestoreWindow> windows;
    std::optional<std::string> layoutSnapshot;
    bool preservesWindowFrames = false;
    bool requiresWindowCountChange = false;

    friend bool operator==(const VantrelLayoutRestore&, const VantrelLayoutRestore&) = default;
};

// `target` and `windows` are required (one bad window fails the record); the flags read as false when missing
// or unreadable and are always written.
void to_json(nlohmann::json& json, const VantrelLayoutRestore& restore);
void from_json(const nlohmann::json& json, VantrelLayoutRestore& restore);

} // namespace VantrelIPC
