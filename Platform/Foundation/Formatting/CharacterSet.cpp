/*
 * Tests single Unicode scalars against a character class and splits text at the scalars that
 * belong to it. Splitting first repairs the text into valid UTF-8, then walks it scalar by scalar
 * and cuts at byte offsets, so a multi-byte character is never cut in half. Classes and numeric
 * types come from ICU's character data.
 */
#include "Platform/Foundation/Formatting/CharacterSet.hpp"

#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace Foundation {
namespace {

// Calls `visit(scalar, start, end)` for every scalar of valid UTF-8 text, with its byte range.
template <class Visit> void forEachScalar(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        int32_t start = offset;
        UChar32 scalar = 0;
        // Moves the offset past the scalar, which is why the loop has no step of its own.
        U8_NEXT(bytes, offset, length, scalar);
        visit(scalar, static_cast<std::size_t>(start), static_cast<std::size_t>(offset));
    }
}

} // namespace

CharacterSet CharacterSet::alphanumerics() {
    return CharacterSet(Kind::alphanumerics, false);
}

CharacterSet CharacterSet::inverted() const {
    return CharacterSet(kind_, !inverted_);
}

bool CharacterSet::contains(char32_t scalar) const {
    bool member = false;
    switch (kind_) {
    case Kind::alphanumerics:
        // The scalar's general category becomes a single bit, so one AND tests it against all the
        // wanted categories.
        member =
            (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        break;
    }
    // Inequality of two flags flips the answer for an inverted set and keeps it otherwise.
    return member != inverted_;
}

std::vector<std::string> components(std::string_view text, const CharacterSet& separators) {
    std::string valid = decodingUTF8(text);
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    forEachScalar(valid, [&](UChar32 scalar, std::size_t start, std::size_t end) {
        if (separators.contains(static_cast<char32_t>(scalar))) {
            pieces.push_back(valid.substr(pieceStart, start - pieceStart));
            pieceStart = end;
        }
    });
    // Runs even when nothing matched, so the result is never empty: "" gives one empty piece, and
    // "a-" split at "-" gives "a" and "".
    pieces.push_back(valid.substr(pieceStart));
    return pieces;
}

bool isNumber(std::string_view character) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    auto length = static_cast<int32_t>(character.size());
    if (length == 0) {
        return false;
    }
    int32_t offset = 0;
    UChar32 scalar = 0;
    U8_NEXT(bytes, offset, length, scalar);
    // Ill-formed UTF-8 decodes to a negative value, which is no number.
    return scalar >= 0 && u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace Foundation
