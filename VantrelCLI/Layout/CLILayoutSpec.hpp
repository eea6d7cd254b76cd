#pragma once

#include "VantrelCLI/Layout/CLILayoutNode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace VantrelCLI {

// A desired layout for one desktop, as submitted with the apply commands. `unlisted` says what happens to
// participating windows the tree leaves out: "error" or "floating".
struct CLILayoutSpec {
    std::int64_t apiVersion = 1;
    std::string desktopId = "current";
    std::optional<std::string> ifRevision;
    std::string unlisted = "error";
    CLILayoutNode layout;

    static constexpr std::array<std::string_view, 5> codingKeys{"apiVersion", "desktopId", "ifRevision",
                                                                "unlisted", "layout"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.apiVersion, self.desktopId, self.ifRevision, self.unlisted, self.layout);
    }
    friend bool operator==(const CLILayoutSpec& first, const CLILayoutSpec& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
