#pragma once

#include <string>

namespace Foundation::detail {

// The value of one hexadecimal digit in either case; -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

inline constexpr char upperHexDigits[] = "0123456789ABCDEF";

// Appends a byte as "%XX".
inline void appendPercentEncoded(std::string& text, unsigned char byte) {
    text.push_back('%');
    text.push_back(upperHexDigits[byte >> 4]);
    text.push_back(upperHexDigits[byte & 0x0F]);
}

} // namespace Foundation::detail
