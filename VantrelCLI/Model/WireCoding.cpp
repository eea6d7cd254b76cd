/*
 * Compares texts by Unicode canonical equivalence instead of by bytes, so composed and decomposed
 * spellings of one name count as equal. Non-ASCII text is brought to its NFD form first; case
 * still matters.
 */
#include "VantrelCLI/Model/WireCoding.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

namespace VantrelCLI {
namespace {

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
    // test.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string canonicalForm(std::string_view text) {
    // ASCII text is its own decomposition; most references and names are ASCII.
    if (isASCII(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    // If ICU reports a failure, the text is returned unchanged, so comparison falls back to bytes.
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    icu::UnicodeString normalized = decomposition->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
        status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

// The result points into `text` or into `storage`, so both must outlive it; `storage` is left
// untouched for ASCII.
std::string_view canonicalView(std::string_view text, std::string& storage) {
    if (isASCII(text)) {
        return text;
    }
    storage = canonicalForm(text);
    return storage;
}

bool canonicallyEqual(std::string_view first, std::string_view second) {
    if (first == second) {
        return true;
    }
    // Both must be ASCII to stop here: the Kelvin sign U+212A decomposes to a plain "K".
    if (isASCII(first) && isASCII(second)) {
        return false;
    }
    return canonicalForm(first) == canonicalForm(second);
}

bool containsDuplicates(const std::vector<std::string>& texts) {
    std::unordered_set<std::string> seen;
    seen.reserve(texts.size());
    for (const auto& text : texts) {
        // insert reports false when an equal form is already present.
        if (!seen.insert(canonicalForm(text)).second) {
            return true;
        }
    }
    return false;
}

bool listsId(const std::vector<std::string>& ids, std::string_view id) {
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& listed) { return canonicallyEqual(listed, id); });
}

namespace wire {

bool sameValue(const std::string& first, const std::string& second) {
    return canonicallyEqual(first, second);
}

} // namespace wire
} // namespace VantrelCLI
