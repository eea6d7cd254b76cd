#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "SpaceContinuity/Records/DesktopSnapshot.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SpaceContinuity {

// The desktop layout as it was at a display-service change, made from a frozen capture: one snapshot per
// regular desktop of every display, with each window's full identity and its frame relative to the display's
// visible area.
struct SpaceContinuityRecording {
    // A display as the host describes it when it arms the recording monitor. Rectangles in the window
    // server's coordinates: origin at the top-left corner of the main display, y down.
    struct Screen {
        std::string identifier;
        CGRect frame;
        CGRect visibleFrame;
    };

    // The raw layout read straight from the window server at the moment of the change: window numbers, pids,
    // global frames and Space ids, nothing that needs Accessibility or waiting.
    struct Frozen {
        struct Window {
            CGWindowID id = 0;
            // Confirmed twice during the capture.
            std::int32_t pid = 0;
            // Global, top-left origin; nothing when the window server gave none.
            std::optional<CGRect> frame;
            // Every Space the window is on, of any kind.
            std::set<std::uint64_t> spaces;
        };

        Foundation::UUID id;
        // Wall-clock time at the start of the capture.
        Foundation::Date capturedAt;
        std::vector<Screen> screens;
        std::vector<WindowTools::DisplaySpaces> topology;
        // Every window found on a regular desktop.
        std::vector<Window> windows;

        // The screens' identifiers, in order.
        std::vector<std::string> displayOrder() const;
        // Regular desktops over all displays of the topology.
        std::size_t regularDesktopCount() const;

        // The freeze: synchronous, callable on any thread, only direct window-server reads.
        // `inconsistentSnapshot` without screens, when the window server lists other displays than `screens`,
        // or when its Space list changes while the windows are read; `windowInventoryUnavailable` and
        // `windowUnavailable` when a list or a window cannot be read; the Space list's own read error as it
        // is.
        static Frozen capture(const std::vector<Screen>& screens);
        // The recording, on the main thread: windows whose owner has changed since are left out; a pid now
        // taken by a process started after the freeze fails it (`windowInventoryUnavailable`). Throws the
        // cancellation error in a cancelled task before reading anything.
        SpaceContinuityRecording makeRecording() const;
    };

    Foundation::UUID id;
    Foundation::Date capturedAt;
    std::vector<std::string> displayOrder;
    // Per screen in screen order, its regular desktops in the window server's order.
    std::vector<DesktopSnapshot> desktops;
};

} // namespace SpaceContinuity
