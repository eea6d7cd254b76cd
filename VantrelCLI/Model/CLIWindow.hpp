/*
 * Carries the observed state of one window as a plain record: its identity and owning process,
 * where it is, its flags and its standing in the layout. Optional fields keep "not reported" apart
 * from zero, false or empty text. The key list and the field tuple describe the record once for
 * the wire helpers, so the two must change together.
 */
#pragma once

#include "VantrelCLI/Model/CLIPlacement.hpp"
#include "VantrelCLI/Model/CLIRect.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VantrelCLI {

// One window as the companion observes it. References (`displayId`, `desktopIds`, `groupId`) are the
// protocol's reference texts, not checked here.
struct CLIWindow {
    std::string id;
    std::uint32_t nativeWindowId = 0;
    std::int32_t pid = 0;
    // Both of these process ids may be missing, unlike `pid`, which falls back to 0.
    std::optional<std::int32_t> appPid;
    std::optional<std::int32_t> rootPid;
    // A double, so it can hold fractions of a unit.
    std::optional<double> processStartedAtUnixTime;
    std::string bundleId;
    std::string appName;
    std::string title;
    std::optional<std::string> displayId;
    // A list, so a window can belong to several desktops or to none, while displayId names one
    // display at most.
    std::vector<std::string> desktopIds;
    // 64 bits wide, so values above 4294967295 fit here but not in nativeWindowId.
    std::vector<std::uint64_t> spaceIds;
    // Two separate rectangles; either can be present without the other.
    std::optional<CLIRect> frame;
    std::optional<CLIRect> layoutFrame;
    bool focused = false;
    bool minimized = false;
    bool appHidden = false;
    bool nativeFullscreen = false;
    bool fillScreen = false;
    // Starts as unknown, so a window whose placement was never set does not pass for a tiled or
    // floating one.
    CLIPlacement placement = CLIPlacement::unknown;
    bool participating = false;
    bool defaultFloating = false;
    std::optional<std::string> suspendedReason;
    std::optional<std::string> groupId;
    // Three states: true, false, or empty when nothing is said about a tab.
    std::optional<bool> isActiveTab;

    // Position links a key to its field: "placement" is twentieth here and in the tuple. The count
    // is written out, so raising it without adding a name still compiles and leaves an empty last
    // key.
    static constexpr std::array<std::string_view, 25> codingKeys{"id",
                                                                 "nativeWindowId",
                                                                 "pid",
                                                                 "appPid",
                                                                 "rootPid",
                                                                 "processStartedAtUnixTime",
                                                                 "bundleId",
                                                                 "appName",
                                                                 "title",
                                                                 "displayId",
                                                                 "desktopIds",
                                                                 "spaceIds",
                                                                 "frame",
                                                                 "layoutFrame",
                                                                 "focused",
                                                                 "minimized",
                                                                 "appHidden",
                                                                 "nativeFullscreen",
                                                                 "fillScreen",
                                                                 "placement",
                                                                 "participating",
                                                                 "defaultFloating",
                                                                 "suspendedReason",
                                                                 "groupId",
                                                                 "isActiveTab"};
    // Self is deduced as const for a const window, so the same list yields read-only references
    // there and writable ones for a window being filled. The references last only as long as the
    // window.
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.id, self.nativeWindowId, self.pid, self.appPid, self.rootPid,
                        self.processStartedAtUnixTime, self.bundleId, self.appName, self.title,
                        self.displayId, self.desktopIds, self.spaceIds, self.frame, self.layoutFrame,
                        self.focused, self.minimized, self.appHidden, self.nativeFullscreen, self.fillScreen,
                        self.placement, self.participating, self.defaultFloating, self.suspendedReason,
                        self.groupId, self.isActiveTab);
    }
    friend bool operator==(const CLIWindow& first, const CLIWindow& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
