#pragma once

#include "VantrelCLI/Connection/FramedConnection.hpp"
#include "VantrelCLI/Transport/CLITransport.hpp"

namespace VantrelCLI {

// One framed connection of the command protocol: the client opens one per request, the server wraps each
// peer in one.
using CLIConnection = FramedConnection<CLITransport>;

} // namespace VantrelCLI
