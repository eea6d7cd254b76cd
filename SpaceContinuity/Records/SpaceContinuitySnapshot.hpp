#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SpaceContinuity {

// The displays and their Spaces at one instant.
struct SpaceContinuitySnapshot {
    // One display: the Space it shows, its visible size and all its Spaces in the window server's order.
    struct Display {
        std::string displayIdentifier;
        std::string currentSpaceUUID;
        CGSize visibleSize;
        std::vector<WindowTools::DisplaySpace> spaces;

        // Its Spaces of type 0, in order; a desktop's index is its position here.
        std::vector<WindowTools::DisplaySpace> regularDesktops() const;
        // The regular desktop with this key and its index.
        std::optional<std::pair<WindowTools::DisplaySpace, std::int64_t>>
        regularDesktop(const std::string& spaceUUID) const;

        // "<display> current:<key> size:(w, h) spaces:[…]".
        std::string description() const;

        friend bool operator==(const Display&, const Display&) = default;
    };

    Foundation::Date capturedAt;
    // The system's count of display-set changes at that instant.
    std::uint64_t configurationGeneration = 0;
    std::string primaryDisplayIdentifier;
    // In the order of the screen list.
    std::vector<Display> displays;

    // The first display with this identifier.
    const Display* display(const std::string& displayIdentifier) const;

    friend bool operator==(const SpaceContinuitySnapshot&, const SpaceContinuitySnapshot&) = default;
};

} // namespace SpaceContinuity
