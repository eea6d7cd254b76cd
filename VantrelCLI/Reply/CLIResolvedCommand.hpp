#pragma once

#include "VantrelCLI/Model/CLIDesktop.hpp"
#include "VantrelCLI/Model/CLIGroup.hpp"
#include "VantrelCLI/Model/CLIWindow.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"

#include <optional>
#include <vector>

namespace VantrelCLI {

// A request with its references resolved against one observed state, as the serving side admits it. Fixed
// once made; it never travels.
struct CLIResolvedCommand {
    const CLIRequest request;
    const CLIState state;
    // Each window the request's references and selectors resolved to, once.
    const std::vector<CLIWindow> windows;
    const std::optional<CLIDesktop> desktop;
    const std::optional<CLIGroup> group;
};

} // namespace VantrelCLI
