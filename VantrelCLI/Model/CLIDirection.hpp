/*
 * Defines four sides and the texts that stand for them on the wire.
 */
#pragma once

#include "VantrelCLI/Model/RawValueEnumeration.hpp"

namespace VantrelCLI {

// A side or edge.
enum class CLIDirection { left, right, up, down };

// rawValue indexes these texts by enumerator number, so both orders must agree: down is 3 and
// gives "down".
template <> struct RawValues<CLIDirection> {
    static constexpr std::string_view typeName = "CLIDirection";
    static constexpr std::array<std::string_view, 4> rawValues{"left", "right", "up", "down"};
    static constexpr bool caseIterable = true;
};

} // namespace VantrelCLI
