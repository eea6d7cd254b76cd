#include "VantrelCLI/Layout/CLILayoutNode.hpp"

namespace VantrelCLI {
namespace {

void collectWindowIds(const CLILayoutNode& node, std::vector<std::string>& ids) {
    switch (node.type) {
    case CLINodeType::window:
        if (node.windowId) {
            ids.push_back(*node.windowId);
        }
        break;
    case CLINodeType::split:
        for (const auto& child : node.children) {
            collectWindowIds(child, ids);
        }
        break;
    case CLINodeType::tabbed:
        ids.insert(ids.end(), node.windowIds.begin(), node.windowIds.end());
        break;
    }
}

} // namespace

std::vector<std::string> CLILayoutNode::allWindowIds() const {
    std::vector<std::string> ids;
    collectWindowIds(*this, ids);
    return ids;
}

} // namespace VantrelCLI
