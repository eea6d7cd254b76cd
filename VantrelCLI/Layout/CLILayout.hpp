#pragma once

#include "VantrelCLI/Layout/CLILayoutNode.hpp"

#include <optional>
#include <string>

namespace VantrelCLI {

// A desktop's current arrangement as the companion reports it; no `root` for a desktop without a tree.
struct CLILayout {
    std::string desktopId;
    std::string basis = "geometry";
    std::optional<CLILayoutNode> root;

    static constexpr std::array<std::string_view, 3> codingKeys{"desktopId", "basis", "root"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.desktopId, self.basis, self.root);
    }
    friend bool operator==(const CLILayout& first, const CLILayout& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
