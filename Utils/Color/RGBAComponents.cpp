/*
 * Turns hex text or an integer into components. Text is trimmed, upper-cased and stripped of one
 * "#"; its character count then picks the layout by which the scanned number is cut into nibbles
 * or bytes. Integers skip the scan and are told apart by magnitude alone.
 */
#include "Utils/Color/RGBAComponents.hpp"

#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <cstdio>
#include <string>

namespace Utils {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads a hexadecimal number from the start of the text the way the platform's scanner does: leading white
// space skipped, an optional 0x or 0X before the digits, stopping at the first character that is not a digit.
std::uint64_t scanHexPrefix(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' ||
                                      text[position] == '\r')) {
        ++position;
    }
    // The prefix is skipped only when a digit follows it. It still counts toward the caller's
    // length, so "0xFF00" has six characters and is read as 0x00FF00, pure green.
    if (position + 2 < text.size() && text[position] == '0' && (text[position + 1] == 'x' || text[position + 1] == 'X') &&
        hexDigitValue(text[position + 2]) >= 0) {
        position += 2;
    }
    std::uint64_t value = 0;
    for (; position < text.size(); ++position) {
        int digit = hexDigitValue(text[position]);
        if (digit < 0) {
            break;
        }
        // Earlier digits move up four bits, so a scan that stops early stays right-aligned:
        // "12zzzz" gives 0x12, a blue of 18/255 in the six-character layout.
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string asciiUppercased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Dividing by 15 makes one digit equal its doubled form: 8/15 is the same as 0x88/255.
double nibble(std::uint64_t value, int shift) { return static_cast<double>((value >> shift) & 0xF) / 15.0; }
double byte(std::uint64_t value, int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; }

} // namespace

RGBAComponents rgbaComponentsFromHexString(std::string_view text) {
    std::string hex = asciiUppercased(Foundation::trimmingWhitespacesAndNewlines(text));
    if (!hex.empty() && hex.front() == '#') {
        hex.erase(0, 1);
    }
    // At most eight characters are ever scanned, so the value cannot overflow.
    auto length = Foundation::characters(hex).size();
    std::uint64_t value = length <= 8 ? scanHexPrefix(hex) : 0;
    switch (length) {
    case 3:
        return {nibble(value, 8), nibble(value, 4), nibble(value, 0), 1};
    case 4:
        return {nibble(value, 12), nibble(value, 8), nibble(value, 4), nibble(value, 0)};
    case 6:
        return {byte(value, 16), byte(value, 8), byte(value, 0), 1};
    case 8:
        return {byte(value, 24), byte(value, 16), byte(value, 8), byte(value, 0)};
    default:
        std::fputs("Invalid RGB string, assuming black color.\n", stdout);
        std::fflush(stdout);
        return {0, 0, 0, 1};
    }
}

RGBAComponents rgbaComponentsFromHex(std::uint64_t value) {
    // Leading zeros are lost in an integer: 0x00FF0080 falls below the limit and reads as opaque
    // FF0080.
    if (value < 0x1000000) {
        return {byte(value, 16), byte(value, 8), byte(value, 0), 1};
    }
    return {byte(value, 24), byte(value, 16), byte(value, 8), byte(value, 0)};
}

} // namespace Utils
