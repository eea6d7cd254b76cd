#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Formatting/StringFormat.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace Foundation {

// `String(localized:)`: the text for an English key in a bundle's string table; the key itself when the table
// has none (the English table is the only one, so that is the usual answer).
std::string localizedString(std::string_view key, const Bundle& bundle = Bundle::main(),
                            std::string_view table = "Localizable");

// A localised format filled with arguments ("%lld windows" with 3). A table entry may give plural forms:
//   "%lld windows": {"one": "%lld window", "other": "%lld windows"}
// chosen by the first integer argument, or, for several counts in one text, variables that each take the
// argument at their place:
//   "%lld layouts, %lld windows": {"format": "%#@layouts@, %#@windows@",
//                                   "layouts": {"one": "%lld layout", "other": "%lld layouts"},
//                                   "windows": {"one": "%lld window", "other": "%lld windows"}}
// English rules: "zero" for 0 when given, "one" for 1, else "other".
std::string localizedFormat(std::string_view key, std::initializer_list<FormatArgument> arguments,
                            const Bundle& bundle = Bundle::main(), std::string_view table = "Localizable");

} // namespace Foundation
