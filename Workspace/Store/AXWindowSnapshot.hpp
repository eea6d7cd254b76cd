#pragma once

#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "Workspace/Recorder/WorkspaceOpenArgsResourceIdentity.hpp"
#include "Workspace/Store/AppOpenNewWindowArgs.hpp"
#include "Workspace/Store/FiniteValue.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace Workspace {

// The one test of a usable window frame: not null, not empty, finite width and height greater than zero
// (negative sizes count by their magnitude).
bool isValidWindowFrame(const CGRect& frame);

// The bundle identifiers whose windows are never recorded: the companion window manager and this program.
const std::set<std::string>& excludedBundleIdentifiers();

// One recorded window. Built member by member, it keeps the application it is given; a window being captured
// from the live system takes its application from the running process with `withLiveApplicationInfo`.
struct AXWindowSnapshot {
    Foundation::UUID uuid;
    WindowTools::ApplicationInfo appInfo;
    // The window's root process when recorded; -1 when unknown.
    std::int32_t rootPid = -1;
    // Relative to the top-left corner of the display's visible frame, y downwards (global top-left coordinates
    // for a window recorded without a known display).
    Finite<CGRect> frame;
    // The frame the companion window manager reported, when it did.
    std::optional<Finite<CGRect>> logicalFrame;
    // `frame` in fractions of the display's visible frame.
    Finite<CGRect> normalizedFrame;
    WorkspaceDisplaySnapshot display;
    bool isMinimized = false;
    bool isFullScreen = false;
    bool isFilledScreen = false;
    bool appHidden = false;
    bool isFloating = false;
    AppOpenNewWindowArgs openArgs;
    // The window's title when recorded: how a person tells the windows of one application apart when a restore
    // names one it could not bring back. Absent in records made before it was kept.
    std::optional<std::string> title;

    // For capture only: the same window with `appInfo` rebuilt from the running application that has its pid
    // now, when there is one. Stored records must never go through this: a pid may belong to another
    // application by the time a record is read again.
    static AXWindowSnapshot withLiveApplicationInfo(AXWindowSnapshot snapshot);

    std::int32_t pid() const { return appInfo.pid; }
    const std::optional<Foundation::URL>& bundleURL() const { return appInfo.bundleURL; }
    const std::optional<Foundation::URL>& executableURL() const { return appInfo.executableURL; }
    // The recorded identifier, else the identifier of the bundle at the recorded location, else empty.
    std::string bundleIdentifier() const;
    // The same, borrowed from the record when it holds one, else made into `derived`: for loops over many windows.
    const std::string& bundleIdentifier(std::string& derived) const;
    // The recorded name, else the bundle's display name, else "Unknown application".
    std::string appName() const;

    // The template named by the open arguments' path, else the template for `bundleIdentifier`; looked up afresh
    // at every call.
    std::optional<AppTemplate> appTemplate() const;
    WLLaunchApplication launchApplicationOperation() const;
    WLOpenNewWindow openNewWindowOperation() const;
    bool acceptsMultipleArguments() const;
    // What the window shows, by its template's argument policy: the addresses of a many-argument window, else
    // the document path; nothing without either.
    std::optional<WorkspaceOpenArgsResourceIdentity> openArgsResourceIdentity() const;

    // A known display and a valid frame ...
    bool hasResolvedPlacement() const;
    // ... and not full screen / full screen ...
    bool isResolvedRegularWindow() const;
    bool isResolvedFullScreenWindow() const;
    // ... and neither minimised nor hidden.
    bool isVisibleResolvedRegularWindow() const;
    bool isVisibleResolvedFullScreenWindow() const;

    friend bool operator==(const AXWindowSnapshot&, const AXWindowSnapshot&) = default;
};

// Every field has a default, so anything that is an object reads.
void to_json(nlohmann::json& json, const AXWindowSnapshot& snapshot);
void from_json(const nlohmann::json& json, AXWindowSnapshot& snapshot);

} // namespace Workspace

template <> struct std::hash<Workspace::AXWindowSnapshot> {
    std::size_t operator()(const Workspace::AXWindowSnapshot& snapshot) const noexcept;
};
