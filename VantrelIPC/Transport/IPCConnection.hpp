#pragma once

#include "VantrelIPC/Transport/FramedConnection.hpp"
#include "VantrelIPC/Transport/LayoutLink.hpp"

namespace VantrelIPC {

// One framed connection of the layout link; the client opens one, the server wraps each peer in one.
using IPCConnection = FramedConnection<LayoutLink>;

} // namespace VantrelIPC
