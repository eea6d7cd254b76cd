/*
 * Writes a colour's RGB components as hexadecimal text and reads such text back through one shared
 * regular expression. Both directions use a scale of 255, so a byte that is read and written again
 * comes out the same.
 */
#include "FigmaColorPicker/Color/NSColor+Hex.hpp"

#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace FigmaColorPicker {

namespace {

int hexByte(double component) {
    double scaled = std::round(component * 255);
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0;
    // casting NaN to int would be undefined.
    if (!(scaled > 0)) {
        return 0;
    }
    return scaled > 255 ? 255 : static_cast<int>(scaled);
}

} // namespace

std::string hexString(const NSColor& color) {
    // Six digits and the terminating null; this relies on `hexByte` never needing more than two
    // digits.
    char text[7];
    std::snprintf(text, sizeof text, "%02x%02x%02x", hexByte(color.redComponent()),
                  hexByte(color.greenComponent()), hexByte(color.blueComponent()));
    return text;
}

const NSRegularExpression& hexPattern() {
    // Anchored at the very start and end, so a trailing line break does not slip through as "$" would allow.
    static const NSRegularExpression pattern(
        "\\A#?(?<red>[a-f\\d]{2})(?<green>[a-f\\d]{2})(?<blue>[a-f\\d]{2})(?<alpha>[a-f\\d]{2})?\\z",
        NSRegularExpression::caseInsensitive);
    return pattern;
}

std::optional<NSColor> colorWithHex(std::string_view text, const NSColorSpace& colorSpace) {
    auto match = hexPattern().firstMatch(text, {}, NSRange{0, Foundation::utf16Count(text)});
    if (!match) {
        return std::nullopt;
    }
    constexpr std::array<const char*, 4> names{"red", "green", "blue", "alpha"};
    std::array<std::optional<double>, 4> values;
    for (std::size_t index = 0; index < names.size(); ++index) {
        NSRange range = match->rangeWithName(names[index]);
        // The opacity group is optional, so with six digits it took no part in the match and its
        // value stays empty, which later reads as an opacity of 1.
        if (range.location == NSNotFound || range.length == 0) {
            continue;
        }
        auto digits = Foundation::substringWithRange(text, range);
        // The pattern's "\d" takes any decimal digit of Unicode; only ASCII digits read in base 16.
        unsigned byte = 0;
        auto read = digits ? std::from_chars(digits->data(), digits->data() + digits->size(), byte, 16)
                           : std::from_chars_result{nullptr, std::errc::invalid_argument};
        if (!digits || read.ec != std::errc() || read.ptr != digits->data() + digits->size()) {
            return std::nullopt;
        }
        // For example "80" is 128, which gives 128 / 255, about 0.502.
        values[index] = byte / 255.0;
    }
    if (!values[0] || !values[1] || !values[2]) {
        return std::nullopt;
    }
    return NSColor::colorWithColorSpace(colorSpace, *values[0], *values[1], *values[2],
                                        values[3].value_or(1));
}

} // namespace FigmaColorPicker
