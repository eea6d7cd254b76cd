#pragma once

#include "Deskloom/Preferences/DeskloomPreference.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/Stash/StashedWorkspace.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {
class WorkspaceStore;
}

namespace Deskloom {

// The heights of the panel's profile list: rows of a fixed height up to a cap, then scrolling.
namespace DeskloomMenuBarListMetrics {
// The 26-point tile with 8 points above and below.
inline constexpr double profileRowHeight = 42;
inline constexpr double maxListHeight = 420;
inline constexpr double emptyStateHeight = 80;
// The list's height for `rows` profiles, from the rows themselves (the empty state for none), so the panel
// measures the right height on its first showing.
double listHeight(std::size_t rows);
} // namespace DeskloomMenuBarListMetrics

// What one profile row shows.
struct DeskloomMenuBarProfileRowModel {
    Foundation::UUID id;
    // The name, or "Untitled Workspace" for an empty one.
    std::string title;
    std::string symbolName;
    // The restore mode is `full`.
    bool showsFullRestoreMark = false;
    // The shortcut's symbols; none without a shortcut.
    std::optional<std::string> badgeText;
    // The tile's colour: the profile's own, else its default; none: the secondary colour.
    std::optional<SwiftUI::Color> tileColor;
    // A restore runs and it is this profile's.
    bool isRestoring = false;
    // No restore runs.
    bool isEnabled = true;

    static DeskloomMenuBarProfileRowModel make(const Workspace::WorkspaceProfile& profile, bool anyRestoreRunning,
                                               const std::optional<Foundation::UUID>& restoringProfileID);
    friend bool operator==(const DeskloomMenuBarProfileRowModel&, const DeskloomMenuBarProfileRowModel&) = default;
};

// What the stash row shows.
struct DeskloomMenuBarStashRowModel {
    // The note's first non-empty line, else the summary of windows and desktops.
    std::string detail;
    // "Just now" under a minute, else the abbreviated relative text.
    std::string age;
    bool isRestoring = false;
    bool isEnabled = true;

    static DeskloomMenuBarStashRowModel make(const Workspace::StashedWorkspace& stash, Foundation::Date now,
                                             bool anyRestoreRunning);
    friend bool operator==(const DeskloomMenuBarStashRowModel&, const DeskloomMenuBarStashRowModel&) = default;
};

// Everything the panel's column shows, read from the store, its restorer and the preferences.
struct DeskloomMenuBarViewModel {
    std::vector<DeskloomMenuBarProfileRowModel> profiles;
    std::optional<DeskloomMenuBarStashRowModel> stash;
    // The stash shortcut's text on "Stash All Desktops…"; none without a shortcut.
    std::optional<std::string> stashShortcutText;
    double listHeight = DeskloomMenuBarListMetrics::emptyStateHeight;

    // Reads the store (its profiles, stash and restorer) as an observation-tracked read.
    static DeskloomMenuBarViewModel make(Workspace::WorkspaceStore& store, const DeskloomPreference& preference,
                                         Foundation::Date now);
    static std::optional<std::string> stashShortcutTextFor(const DeskloomPreference& preference);
    friend bool operator==(const DeskloomMenuBarViewModel&, const DeskloomMenuBarViewModel&) = default;
};

} // namespace Deskloom
