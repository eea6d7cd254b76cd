#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// What the product's text values do on their own, over UTF-8 (invalid sequences read as U+FFFD).

// Bytes read as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string decodingUTF8(std::string_view bytes);
// Full Unicode lower-casing, the same in every locale.
std::string lowercased(std::string_view text);
// The user-perceived characters (extended grapheme clusters), in order.
std::vector<std::string> characters(std::string_view text);
// The text without white space and line ends (Unicode separators, tab, line feed to carriage return, next
// line) at either end.
std::string trimmingWhitespacesAndNewlines(std::string_view text);
// The length in UTF-16 code units, the unit of text ranges.
std::size_t utf16Count(std::string_view text);

// A whole text read as a decimal integer of type `Integer`, with an optional leading "+" or "-"; nothing for
// anything else (empty, other characters, out of range).
template <class Integer> std::optional<Integer> integerValue(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    Integer value{};
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The text without spaces and tabs (the Unicode space separators and the character tabulation, not line ends)
// at either end.
std::string trimmingWhitespaces(std::string_view text);

} // namespace Foundation
