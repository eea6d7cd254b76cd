#pragma once

#include "VantrelIPC/Transport/LayoutLink.hpp"

#include "VantrelCLI/Transport/SocketLease.hpp"

namespace VantrelIPC {

// The layout server's hold on its socket path.
using IPCSocketLease = VantrelCLI::SocketLease<LayoutLink>;

} // namespace VantrelIPC
