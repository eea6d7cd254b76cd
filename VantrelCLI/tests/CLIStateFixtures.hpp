#pragma once

#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace VantrelCLITest {

inline VantrelCLI::CLIWindow stateWindow(std::string id, std::vector<std::string> desktopIds,
                                         std::optional<std::string> displayId = std::nullopt,
                                         bool focused = false) {
    VantrelCLI::CLIWindow window;
    window.id = std::move(id);
    window.desktopIds = std::move(desktopIds);
    window.displayId = std::move(displayId);
    window.focused = focused;
    return window;
}

inline VantrelCLI::CLIDisplay stateDisplay(std::string id, bool primary,
                                           std::optional<std::string> activeDesktopId) {
    VantrelCLI::CLIDisplay display;
    display.id = id;
    display.nativeId = "native-" + id;
    display.name = std::move(id);
    display.primary = primary;
    display.activeDesktopId = std::move(activeDesktopId);
    return display;
}

inline VantrelCLI::CLIDesktop stateDesktop(std::string id, std::int64_t index, std::string displayId,
                                           bool active = false, bool fullscreen = false) {
    return VantrelCLI::CLIDesktop{id, "native-" + id, index, std::move(displayId), active, fullscreen};
}

// Two displays. "color-lcd" (primary) shows desktop2 and holds desktop1, desktop2 and the full-screen
// fullscreen1; "studio" shows desktop10 and holds desktop9 and desktop10 at the same index. No display is
// focused; terminal2 is the focused window. In snapshot order nothing is sorted, and the localized order of
// the window references (editor1, notes1, Safari1, terminal2, terminal10) is not their byte order.
inline VantrelCLI::CLIState referenceState() {
    VantrelCLI::CLIState state;
    state.mode = VantrelCLI::CLIMode::flow;
    state.ready = true;
    state.revision = "r1";
    state.displays = {stateDisplay("color-lcd", true, "desktop2"),
                      stateDisplay("studio", false, "desktop10")};
    state.desktops = {stateDesktop("desktop2", 2, "color-lcd", true),
                      stateDesktop("fullscreen1", 3, "color-lcd", false, true),
                      stateDesktop("desktop1", 1, "color-lcd"), stateDesktop("desktop10", 4, "studio", true),
                      stateDesktop("desktop9", 4, "studio")};
    state.windows = {stateWindow("terminal10", {"desktop2"}, "color-lcd"),
                     stateWindow("terminal2", {"desktop2"}, "color-lcd", true),
                     stateWindow("Safari1", {"desktop1"}, "color-lcd"),
                     stateWindow("notes1", {"desktop10"}, "studio"),
                     stateWindow("editor1", {"fullscreen1"}, "color-lcd")};
    state.recentWindowIds = {"terminal2", "notes1", "terminal10"};
    state.recentDesktopIds = {"desktop2", "fullscreen1", "desktop10", "desktop1"};
    return state;
}

// The error an operation throws, or a failure when it throws none.
inline VantrelCLI::CLIError thrownError(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const VantrelCLI::CLIError& error) {
        return error;
    }
    ADD_FAILURE() << "no CLIError was thrown";
    return VantrelCLI::CLIError("no_error", "");
}

// An error's code, message and resource, with no modes.
inline void expectError(const VantrelCLI::CLIError& error, const std::string& code,
                        const std::string& message, const std::optional<std::string>& resource) {
    EXPECT_EQ(error, VantrelCLI::CLIError(code, message, resource))
        << error.code() << " / " << error.message() << " / " << error.resource().value_or("(none)");
}

} // namespace VantrelCLITest
