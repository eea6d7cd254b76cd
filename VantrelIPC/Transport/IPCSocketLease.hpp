#pragma once

#include "VantrelIPC/Transport/LayoutLink.hpp"
#include "VantrelIPC/Transport/SocketLease.hpp"

namespace VantrelIPC {

// The layout server's hold on its socket path.
using IPCSocketLease = SocketLease<LayoutLink>;

} // namespace VantrelIPC
