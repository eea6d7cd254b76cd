#include "Workspace/Templates/WorkspaceLaunchedWindow.hpp"

namespace Workspace {

std::string WorkspaceLaunchedWindow::rawValue(Source source) {
    return source == Source::operation ? "operation" : "inventoryDifference";
}

std::optional<WorkspaceLaunchedWindow::Source> WorkspaceLaunchedWindow::sourceFromRawValue(std::string_view text) {
    if (text == "operation") {
        return Source::operation;
    }
    if (text == "inventoryDifference") {
        return Source::inventoryDifference;
    }
    return std::nullopt;
}

} // namespace Workspace
