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
// once made: it is never assigned, and every holder but its maker and the one it is handed to reads it
// through a const reference. It moves whole from step to step of the service (a state of many windows is not
// copied at each) and never travels.
struct CLIResolvedCommand {
    // Makes the record not assignable while it stays an aggregate that moves.
    struct Fixed {
        Fixed() = default;
        Fixed(const Fixed&) = default;
        Fixed(Fixed&&) = default;
        Fixed& operator=(const Fixed&) = delete;
        Fixed& operator=(Fixed&&) = delete;
    };

    CLIRequest request;
    CLIState state;
    // Each window the request's references and selectors resolved to, once.
    std::vector<CLIWindow> windows;
    std::optional<CLIDesktop> desktop;
    std::optional<CLIGroup> group;
    [[no_unique_address]] Fixed fixed{};
};

} // namespace VantrelCLI
