#pragma once

#include "Workspace/Store/TargetDesktop.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace Workspace {

// One display of a profile with its desktops: regular desktops first, full-screen desktops after them.
struct TargetDisplay {
    WorkspaceDisplaySnapshot display;
    std::vector<TargetDesktop> desktops;

    std::vector<TargetDesktop> regularDesktops() const;
    std::vector<TargetDesktop> fullScreenDesktops() const;

    // A target display for the snapshot with one new regular desktop per regular desktop the display has now
    // (none when it is not connected). Main thread.
    static TargetDisplay currentDesktopsOf(const WorkspaceDisplaySnapshot& display);

    friend bool operator==(const TargetDisplay&, const TargetDisplay&) = default;
};

// One target display per connected display, in the system's screen order. Main thread.
std::vector<TargetDisplay> currentTargetDisplays();

// "display" is required.
void to_json(nlohmann::json& json, const TargetDisplay& display);
void from_json(const nlohmann::json& json, TargetDisplay& display);

} // namespace Workspace

template <> struct std::hash<Workspace::TargetDisplay> {
    std::size_t operator()(const Workspace::TargetDisplay& display) const noexcept;
};
