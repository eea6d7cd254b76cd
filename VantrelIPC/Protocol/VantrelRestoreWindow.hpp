/*
 * Declares the record that pairs a window's identity and snapshot with the frame and state it
 * should be given.
 */
#pragma once

#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

namespace VantrelIPC {

// One window that `applyLayout` places.
struct VantrelRestoreWindow {
    VantrelWindowIdentity identity;
    Foundation::UUID snapshotUUID;
    CGRect targetFrame;
    // These defaults serve only values built in code; from_json() throws when a flag is missing
    // instead of using them.
    bool isFloating = false;
    bool isFilledScreen = false;
    bool restoresWindowState = false;

    friend bool operator==(const VantrelRestoreWindow&, const VantrelRestoreWindow&) = default;
};

// Every field is required.
void to_json(nlohmann::json& json, const VantrelRestoreWindow& window);
void from_json(const nlohmann::json& json, VantrelRestoreWindow& window);

} // namespace VantrelIPC
