/*
 * Records which windows share a tab group and which of them is in front, with the keys and field
 * tuple for the wire helpers.
 */
#pragma once

#include "VantrelCLI/Model/CLIRect.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace VantrelCLI {

// One tab group of the flow layout; `windowIds` in tab order.
struct CLIGroup {
    std::string id;
    std::string desktopId;
    std::vector<std::string> windowIds;
    // Kept apart from windowIds and not checked against it here; empty when no active tab is
    // given.
    std::optional<std::string> activeWindowId;
    std::optional<CLIRect> layoutFrame;

    // Five keys in the order of the five tied fields.
    static constexpr std::array<std::string_view, 5> codingKeys{"id", "desktopId", "windowIds",
                                                                "activeWindowId", "layoutFrame"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.id, self.desktopId, self.windowIds, self.activeWindowId, self.layoutFrame);
    }
    friend bool operator==(const CLIGroup& first, const CLIGroup& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
