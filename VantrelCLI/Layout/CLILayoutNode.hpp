#pragma once

#include "VantrelCLI/Layout/CLINodeType.hpp"
#include "VantrelCLI/Model/CLIStyle.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace VantrelCLI {

// One node of a desktop's layout tree: a window leaf, a split of sub-trees, or a tabbed group. Children are
// held by value, so a tree copies whole. A node that cannot tell its kind reads as a window node; one
// unreadable child empties the whole `children` list.
struct CLILayoutNode {
    CLINodeType type = CLINodeType::window;
    std::optional<std::string> windowId;
    std::optional<CLIStyle> orientation;
    std::vector<CLILayoutNode> children;
    std::vector<std::string> windowIds;
    std::optional<std::string> activeWindowId;
    std::optional<double> ratio;

    // The window references of the tree, depth first: a window node's own reference, a split's children in
    // order, a tabbed node's members in tab order.
    std::vector<std::string> allWindowIds() const;
    // Calls `visit` with each of `allWindowIds` in turn, without copying them, until it returns false; false
    // when it did.
    template <class Visit> bool visitWindowIds(Visit&& visit) const {
        switch (type) {
        case CLINodeType::window:
            return !windowId || visit(*windowId);
        case CLINodeType::split:
            for (const auto& child : children) {
                if (!child.visitWindowIds(visit)) {
                    return false;
                }
            }
            return true;
        case CLINodeType::tabbed:
            for (const auto& id : windowIds) {
                if (!visit(id)) {
                    return false;
                }
            }
            return true;
        }
        return true;
    }

    static constexpr std::array<std::string_view, 7> codingKeys{
        "type", "windowId", "orientation", "children", "windowIds", "activeWindowId", "ratio"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.type, self.windowId, self.orientation, self.children, self.windowIds,
                        self.activeWindowId, self.ratio);
    }
    friend bool operator==(const CLILayoutNode& first, const CLILayoutNode& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
