#pragma once

#include "Workspace/Templates/YAML/YAMLNode.hpp"

#include <string_view>

namespace Workspace::YAMLScalarResolver {

// Types a plain scalar by the YAML 1.1 rules: null ("~", "null" in three spellings, the empty scalar),
// booleans (yes/no, true/false, on/off in three spellings each), integers (decimal, 0b binary, 0 or 0o octal,
// 0x hexadecimal, base 60; "_" separates digits), floats (decimal, exponent, base 60, infinity,
// not-a-number), timestamps (a date, optionally with a time and a zone), and strings for everything else.
YAMLNodePointer resolvePlain(std::string_view text);

// Whether a plain scalar with this text would read back as something other than a string.
bool readsAsNonString(std::string_view text);

} // namespace Workspace::YAMLScalarResolver
