#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "SpaceContinuity/Records/DesktopOrigin.hpp"
#include "SpaceContinuity/Records/SpaceContinuitySpaceReference.hpp"
#include "SpaceContinuity/Records/SpaceContinuityWindowIdentity.hpp"

#include <optional>
#include <string>
#include <vector>

namespace SpaceContinuity {

// One desktop with its windows as captured at one instant.
struct DesktopSnapshot {
    // One window of the desktop.
    struct Window {
        SpaceContinuityWindowIdentity identity;
        // The frame relative to the desktop's visible area, divided by its size; nothing when the window
        // server gave no frame or it could not be normalised.
        std::optional<CGRect> normalizedFrame;
        // On more than one regular desktop at capture time.
        bool isSharedAcrossDesktops = false;

        // A rectangle already relative to the top-left corner of a visible area, as fractions of that area's
        // size. Nothing for a size that is not finite and positive, an origin that is not finite, or a
        // rectangle without area. Values outside 0…1 stay: a window may hang over an edge.
        static std::optional<CGRect> normalizeFrame(const CGRect& rect, const CGSize& visibleSize);

        // Frames compare by the window server's rectangle equality.
        friend bool operator==(const Window& a, const Window& b);
    };

    DesktopOrigin origin;
    SpaceContinuitySpaceReference space;
    std::string displayIdentifier;
    CGSize visibleSize;
    Foundation::Date capturedAt;
    std::vector<Window> windows;

    friend bool operator==(const DesktopSnapshot&, const DesktopSnapshot&) = default;
};

} // namespace SpaceContinuity
