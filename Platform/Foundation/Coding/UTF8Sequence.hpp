#pragma once

#include <cstddef>

namespace Foundation {

// The length of the well-formed UTF-8 sequence that starts at `at` with a byte past ASCII (no overlong forms,
// no surrogates, nothing past U+10FFFF); 0 when it is ill-formed or cut short by `end`.
inline std::size_t wellFormedUTF8Length(const char* at, const char* end) {
    auto within = [](unsigned char c, unsigned char low, unsigned char high) {
        return c >= low && c <= high;
    };
    auto lead = static_cast<unsigned char>(*at);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    if (within(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (within(lead, 0xE0, 0xEF)) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (within(lead, 0xF0, 0xF4)) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - at) < length ||
        !within(static_cast<unsigned char>(at[1]), low, high)) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (!within(static_cast<unsigned char>(at[index]), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

} // namespace Foundation
