#pragma once

#include "VantrelCLI/Layout/CLILayout.hpp"
#include "VantrelCLI/Model/CLIDesktop.hpp"
#include "VantrelCLI/Model/CLIDisplay.hpp"
#include "VantrelCLI/Model/CLIGroup.hpp"
#include "VantrelCLI/Model/CLIMode.hpp"
#include "VantrelCLI/Model/CLIWindow.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include "Platform/Foundation/Values/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VantrelCLI {

// One observation of the companion's window management. `sessionId`, `appVersion` and `revision` are opaque
// texts of the serving side.
struct CLIState {
    std::string sessionId;
    std::string appVersion;
    std::string revision;
    Foundation::Date observedAt = Foundation::Date::fromTimeIntervalSince1970(0);
    CLIMode mode = CLIMode::off;
    bool ready = false;
    bool busy = false;
    bool layoutPaused = false;
    bool layoutRestoreActive = false;
    std::int64_t windowCount = 0;
    std::optional<std::string> focusedDisplayId;
    std::vector<std::string> recentWindowIds;
    std::vector<std::string> recentDesktopIds;
    std::vector<CLIWindow> windows;
    std::vector<CLIDisplay> displays;
    std::vector<CLIDesktop> desktops;
    std::vector<CLIGroup> groups;
    std::vector<CLILayout> layouts;

    // False without an identifier, else whether some group has it.
    bool containsGroup(const std::optional<std::string>& id) const;

    // The element a typed word names: a reference, or one of the reserved words "current", "prev", "next"
    // (displays and desktops), "recent" (desktops and windows) and "focused", "prev", "next" (windows). Each
    // throws `CLIError` "display_not_found", "desktop_not_found" or "window_not_found" with the word as
    // `resource`. Desktops are looked up within `display` when given; "prev", "next" and "recent" reach only
    // ordinary desktops. Windows are taken from `desktop` when given, and "prev", "next" and "recent" count
    // from the window `from` names (whose failure is thrown first), else from the focused window.
    CLIDisplay display(std::string_view matching) const;
    CLIDesktop desktop(std::string_view matching, const std::optional<std::string>& display) const;
    CLIWindow window(std::string_view matching, const std::optional<std::string>& from,
                     const std::optional<std::string>& desktop) const;

    static constexpr std::array<std::string_view, 18> codingKeys{"sessionId",
                                                                 "appVersion",
                                                                 "revision",
                                                                 "observedAt",
                                                                 "mode",
                                                                 "ready",
                                                                 "busy",
                                                                 "layoutPaused",
                                                                 "layoutRestoreActive",
                                                                 "windowCount",
                                                                 "focusedDisplayId",
                                                                 "recentWindowIds",
                                                                 "recentDesktopIds",
                                                                 "windows",
                                                                 "displays",
                                                                 "desktops",
                                                                 "groups",
                                                                 "layouts"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.sessionId, self.appVersion, self.revision, self.observedAt, self.mode,
                        self.ready, self.busy, self.layoutPaused, self.layoutRestoreActive, self.windowCount,
                        self.focusedDisplayId, self.recentWindowIds, self.recentDesktopIds, self.windows,
                        self.displays, self.desktops, self.groups, self.layouts);
    }
    friend bool operator==(const CLIState& first, const CLIState& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
