#pragma once

#include "VantrelCLI/Model/RawValueEnumeration.hpp"

namespace VantrelCLI {

// The axis of a resize or split ratio.
enum class CLIAxis { horizontal, vertical };

template <> struct RawValues<CLIAxis> {
    static constexpr std::string_view typeName = "CLIAxis";
    static constexpr std::array<std::string_view, 2> rawValues{"horizontal", "vertical"};
    static constexpr bool caseIterable = false;
};

} // namespace VantrelCLI
