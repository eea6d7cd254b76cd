#pragma once

#include "VantrelCLI/Transport/CLITransport.hpp"
#include "VantrelCLI/Transport/SocketLease.hpp"

namespace VantrelCLI {

// The command server's hold on its socket path.
using CLISocketLease = SocketLease<CLITransport>;

} // namespace VantrelCLI
