/*
 * Converts between UTF-8 and UTF-16 with the Unicode library, writing U+FFFD for ill-formed input.
 * Both directions allocate for the worst case, convert once and cut the buffer to the reported
 * length; a failed conversion gives an empty string.
 */
#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <unicode/ustring.h>

namespace Foundation::detail {

std::u16string toUTF16(std::string_view text) {
    // UTF-16 never needs more units than UTF-8 has bytes; the extra one leaves room for a
    // terminator.
    std::u16string result(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()),
                         &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::string toUTF8(std::u16string_view text) {
    // A single unit takes at most three bytes, and a surrogate pair takes four for its two units.
    std::string result(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
}

} // namespace Foundation::detail
