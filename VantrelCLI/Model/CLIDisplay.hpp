/*
 * Describes one display as a plain record: its names, two rectangles, scale and the desktop
 * showing on it, with the keys and field tuple that the wire helpers take.
 */
#pragma once

#include "VantrelCLI/Model/CLIRect.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include <optional>
#include <string>

namespace VantrelCLI {

// One connected display.
struct CLIDisplay {
    std::string id;
    std::string nativeId;
    std::string name;
    CLIRect frame;
    CLIRect workArea;
    double scale = 1.0;
    bool primary = false;
    // Empty when no active desktop is given, which differs from a reference that is an empty text.
    std::optional<std::string> activeDesktopId;

    // Listed in the order of the tuple below.
    static constexpr std::array<std::string_view, 8> codingKeys{
        "id", "nativeId", "name", "frame", "workArea", "scale", "primary", "activeDesktopId"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.id, self.nativeId, self.name, self.frame, self.workArea, self.scale,
                        self.primary, self.activeDesktopId);
    }
    friend bool operator==(const CLIDisplay& first, const CLIDisplay& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
