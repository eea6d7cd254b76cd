/*
 * Holds one desktop's identity, position and state as a plain record, with a key list and a field
 * tuple that describe it to the wire helpers.
 */
#pragma once

#include "VantrelCLI/Model/WireCoding.hpp"

#include <cstdint>
#include <string>

namespace VantrelCLI {

// One system desktop (Space). `index` is the companion's numbering within the desktop's display.
struct CLIDesktop {
    std::string id;
    std::string nativeId;
    std::int64_t index = 0;
    std::string displayId;
    bool active = false;
    bool fullscreen = false;

    // Same order as the tuple in codingFields: the third key, "index", stands for the third field.
    // A new field needs the same place in both.
    static constexpr std::array<std::string_view, 6> codingKeys{"id",        "nativeId", "index",
                                                                "displayId", "active",   "fullscreen"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.id, self.nativeId, self.index, self.displayId, self.active, self.fullscreen);
    }
    friend bool operator==(const CLIDesktop& first, const CLIDesktop& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
