#pragma once

#include "VantrelCLI/Model/RawValueEnumeration.hpp"

namespace VantrelCLI {

// The mode of the companion's window engine.
enum class CLIMode { flow, snap, off };

template <> struct RawValues<CLIMode> {
    static constexpr std::string_view typeName = "CLIMode";
    static constexpr std::array<std::string_view, 3> rawValues{"flow", "snap", "off"};
    static constexpr bool caseIterable = true;
};

} // namespace VantrelCLI
