/*
 * Builds layout nodes for tests: leaves and tabbed groups can go in as the children of a split,
 * and each helper fills in a few fields of a default node.
 */
#pragma once

#include "VantrelCLI/Layout/CLILayoutNode.hpp"

#include <optional>
#include <string>
#include <vector>

namespace VantrelCLITest {

inline VantrelCLI::CLILayoutNode leafNode(std::string id) {
    // The type stays at the node's default, which a leaf relies on.
    VantrelCLI::CLILayoutNode node;
    node.windowId = std::move(id);
    return node;
}

inline VantrelCLI::CLILayoutNode tabbedNode(std::vector<std::string> members,
                                            std::optional<std::string> active = std::nullopt) {
    VantrelCLI::CLILayoutNode node;
    node.type = VantrelCLI::CLINodeType::tabbed;
    node.windowIds = std::move(members);
    node.activeWindowId = std::move(active);
    return node;
}

// Neither the ratio nor the number of children is checked, so malformed trees can be built too.
inline VantrelCLI::CLILayoutNode
splitNode(std::vector<VantrelCLI::CLILayoutNode> children,
          std::optional<VantrelCLI::CLIStyle> orientation = VantrelCLI::CLIStyle::columns,
          std::optional<double> ratio = std::nullopt) {
    VantrelCLI::CLILayoutNode node;
    node.type = VantrelCLI::CLINodeType::split;
    node.orientation = orientation;
    node.children = std::move(children);
    node.ratio = ratio;
    return node;
}

} // namespace VantrelCLITest
