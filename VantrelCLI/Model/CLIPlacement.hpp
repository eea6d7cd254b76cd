#pragma once

#include "VantrelCLI/Model/RawValueEnumeration.hpp"

namespace VantrelCLI {

// Where a window stands in the companion's management; `unknown` when it cannot be told.
enum class CLIPlacement { tiled, floating, unmanaged, unknown };

template <> struct RawValues<CLIPlacement> {
    static constexpr std::string_view typeName = "CLIPlacement";
    static constexpr std::array<std::string_view, 4> rawValues{"tiled", "floating", "unmanaged", "unknown"};
    static constexpr bool caseIterable = false;
};

} // namespace VantrelCLI
