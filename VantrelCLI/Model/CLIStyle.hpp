#pragma once

#include "VantrelCLI/Model/RawValueEnumeration.hpp"

namespace VantrelCLI {

// An arrangement style or split orientation. `auto` is a keyword here, so its case is `auto_`.
enum class CLIStyle { auto_, columns, rows };

template <> struct RawValues<CLIStyle> {
    static constexpr std::string_view typeName = "CLIStyle";
    static constexpr std::array<std::string_view, 3> rawValues{"auto", "columns", "rows"};
    static constexpr bool caseIterable = true;
};

} // namespace VantrelCLI
