/*
 * Gathers a layout tree's window references into an owned list, letting the visitor run to the
 * end.
 */
#include "VantrelCLI/Layout/CLILayoutNode.hpp"

namespace VantrelCLI {

std::vector<std::string> CLILayoutNode::allWindowIds() const {
    std::vector<std::string> ids;
    visitWindowIds([&](const std::string& id) {
        ids.push_back(id);
        return true;
    });
    return ids;
}

} // namespace VantrelCLI
