#pragma once

#include "VantrelCLI/Model/RawValueEnumeration.hpp"

namespace VantrelCLI {

// The kind of a layout node.
enum class CLINodeType { window, split, tabbed };

template <> struct RawValues<CLINodeType> {
    static constexpr std::string_view typeName = "CLINodeType";
    static constexpr std::array<std::string_view, 3> rawValues{"window", "split", "tabbed"};
    static constexpr bool caseIterable = false;
};

} // namespace VantrelCLI
