#pragma once

#include <cstdint>

namespace VantrelIPC::IPCProtocol {

// The one protocol version: every request and response carries it; frames carry none.
inline constexpr std::int64_t version = 3;

} // namespace VantrelIPC::IPCProtocol
