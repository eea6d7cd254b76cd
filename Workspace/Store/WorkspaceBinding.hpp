#pragma once

#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// One recorded layout: the windows of one desktop as recorded (shown to the user as a "layout").
struct WorkspaceBinding {
    Foundation::UUID id;
    WorkspaceDisplaySnapshot displaySnapshot;
    // In recorded order.
    std::vector<AXWindowSnapshot> windows;
    // The companion window manager's description of the layout, kept as opaque JSON text.
    std::optional<std::string> layoutSnapshot;

    WorkspaceBinding() = default;
    // Every window takes `displaySnapshot` as its display, whole. (A stored layout is read as it was written and
    // keeps its windows' own displays.)
    WorkspaceBinding(Foundation::UUID id, WorkspaceDisplaySnapshot displaySnapshot, std::vector<AXWindowSnapshot> windows,
                     std::optional<std::string> layoutSnapshot);

    // At least one window, and every window full screen.
    bool isFullScreen() const;

    friend bool operator==(const WorkspaceBinding&, const WorkspaceBinding&) = default;
};

// "id", "displaySnapshot" and "windows" are required; windows that cannot be read are dropped (and logged), but a
// list none of whose entries reads fails the layout.
void to_json(nlohmann::json& json, const WorkspaceBinding& binding);
void from_json(const nlohmann::json& json, WorkspaceBinding& binding);

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceBinding> {
    std::size_t operator()(const Workspace::WorkspaceBinding& binding) const noexcept;
};
