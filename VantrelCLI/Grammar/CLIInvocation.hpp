#pragma once

#include "VantrelCLI/Request/CLIRequest.hpp"

#include <optional>
#include <string>

namespace VantrelCLI {

// What a command line asks for: a validated request to send with its output and connection settings, or (with
// `help` set) a help or version text to print instead, beside the default request.
struct CLIInvocation {
    CLIRequest request;
    bool json = false;
    // Seconds to wait for the reply.
    double timeout = 30;
    std::string socketPath;
    std::optional<std::string> help;
};

} // namespace VantrelCLI
