#pragma once

#include "VantrelIPC/Transport/LayoutLink.hpp"

#include "VantrelCLI/Connection/FramedConnection.hpp"

namespace VantrelIPC {

// One framed connection of the layout link; the client opens one, the server wraps each peer in one.
using IPCConnection = VantrelCLI::FramedConnection<LayoutLink>;

} // namespace VantrelIPC
