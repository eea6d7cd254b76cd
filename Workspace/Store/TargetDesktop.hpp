#pragma once

#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

namespace Workspace {

// One desktop (Space) a profile restores onto.
struct TargetDesktop {
    // A new random identifier unless one is given (also when a stored desktop has none).
    Foundation::UUID id;
    // A copy of the snapshot of the display that lists the desktop.
    WorkspaceDisplaySnapshot display;
    // A full-screen Space rather than a regular desktop.
    bool isFullScreen = false;

    friend bool operator==(const TargetDesktop&, const TargetDesktop&) = default;
};

// "display" is required.
void to_json(nlohmann::json& json, const TargetDesktop& desktop);
void from_json(const nlohmann::json& json, TargetDesktop& desktop);

} // namespace Workspace

template <> struct std::hash<Workspace::TargetDesktop> {
    std::size_t operator()(const Workspace::TargetDesktop& desktop) const noexcept;
};
