#pragma once

#include <cstdint>

namespace VantrelCLI::CLIProtocol {

// The version of the companion command protocol that requests and replies are built with.
inline constexpr std::int64_t version = 2;

// Versions up to ours pass (0 and negative ones too); anything newer is refused.
constexpr bool isSupported(std::int64_t candidate) {
    return candidate <= version;
}

} // namespace VantrelCLI::CLIProtocol
