#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Workspace/Store/FiniteValue.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// A display as recorded. Frames are in the screens' global coordinates (origin at the bottom-left corner of the
// primary display, y upwards). A default-made snapshot is the empty one: an unknown display.
struct WorkspaceDisplaySnapshot {
    // The display's UUID text (its number when it has none); empty for an unknown display.
    std::string displayIdentifier;
    std::optional<std::string> name;
    Finite<CGRect> frame;
    Finite<CGRect> visibleFrame;
    Finite<CGFloat> backingScaleFactor = 1.0;

    static const WorkspaceDisplaySnapshot& empty();

    // A snapshot of a connected screen, taken now.
    static WorkspaceDisplaySnapshot fromScreen(const NSScreen& screen);
    // One snapshot per connected screen, in the system's screen order. Main thread.
    static std::vector<WorkspaceDisplaySnapshot> currentDisplays();

    // The name of the connected screen with this identifier (the first in screen order), else the stored name.
    std::optional<std::string> resolvedName() const;
    // `resolvedName` when it is not empty, else "Unknown display".
    std::string displayName() const;

    friend bool operator==(const WorkspaceDisplaySnapshot&, const WorkspaceDisplaySnapshot&) = default;
};

void to_json(nlohmann::json& json, const WorkspaceDisplaySnapshot& snapshot);
// Everything but "name" is required.
void from_json(const nlohmann::json& json, WorkspaceDisplaySnapshot& snapshot);

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceDisplaySnapshot> {
    std::size_t operator()(const Workspace::WorkspaceDisplaySnapshot& snapshot) const noexcept;
};
