/*
 * Provides text operations over UTF-8 that need Unicode knowledge. Lower-casing and splitting go
 * through the library's string class, decoding and counting through the UTF-16 conversion helpers,
 * while trimming walks the bytes in place and returns a slice of the input as it was written.
 * Where the library asks for a locale it gets the root one, so results do not depend on the user's
 * settings.
 */
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace Foundation {

std::string decodingUTF8(std::string_view bytes) {
    // The round trip does the repair: the first conversion puts in the replacement characters, the
    // second writes well-formed UTF-8.
    return detail::toUTF8(detail::toUTF16(bytes));
}

std::string lowercased(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return result;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    // Boundaries are UTF-16 offsets and each piece lies between two neighbours: "e" with a
    // combining accent, then "x", has boundaries 0, 2 and 3 and gives two pieces. Empty text ends
    // the loop at once.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        result.push_back(std::move(piece));
    }
    return result;
}

namespace {
bool isWhitespaceOrNewline(UChar32 c) {
    // These are control characters by category, not separators, so the category test below would
    // miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isWhitespace(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

template <class Predicate> std::string trimming(std::string_view text, Predicate trimmed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        // An ill-formed sequence decodes to a negative value, which neither predicate accepts, so
        // trimming stops there and keeps the bytes.
        U8_NEXT(bytes, next, length, c);
        if (!trimmed(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // The lower bound is the trimmed start, so text made only of white space ends with both
        // offsets equal and gives an empty string.
        U8_PREV(bytes, start, previous, c);
        if (!trimmed(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}
} // namespace

std::string trimmingWhitespacesAndNewlines(std::string_view text) {
    return trimming(text, isWhitespaceOrNewline);
}

std::size_t utf16Count(std::string_view text) {
    // A character outside the basic plane, such as an emoji, counts as two.
    return detail::toUTF16(text).size();
}

std::string trimmingWhitespaces(std::string_view text) {
    return trimming(text, isWhitespace);
}

} // namespace Foundation
