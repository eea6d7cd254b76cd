#include "Platform/Foundation/Formatting/StringFolding.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>
#include <optional>

namespace Foundation {
namespace {

icu::UnicodeString unicodeText(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8Text(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

icu::Locale icuLocale(const Locale& locale) {
    return icu::Locale(locale.identifier().c_str());
}

bool isTurkic(const Locale& locale) {
    const icu::Locale parsed = icuLocale(locale);
    std::string_view language = parsed.getLanguage();
    return language == "tr" || language == "az";
}

// Full-width and half-width forms are the compatibility mappings of decomposition type wide and narrow; other
// compatibility forms (ligatures, superscripts) stay as they are.
icu::UnicodeString ordinaryWidth(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* compatibility = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) {
        return text;
    }
    icu::UnicodeString result;
    for (int32_t index = 0; index < text.length();) {
        UChar32 scalar = text.char32At(index);
        auto type = u_getIntPropertyValue(scalar, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapping;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && compatibility->getDecomposition(scalar, mapping)) {
            result.append(mapping);
        } else {
            result.append(scalar);
        }
        index += U16_LENGTH(scalar);
    }
    return result;
}

icu::UnicodeString withoutCombiningMarks(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return text;
    }
    icu::UnicodeString decomposed = decomposition->normalize(text, status);
    if (U_FAILURE(status)) {
        return text;
    }
    icu::UnicodeString result;
    for (int32_t index = 0; index < decomposed.length();) {
        UChar32 scalar = decomposed.char32At(index);
        if (u_charType(scalar) != U_NON_SPACING_MARK) {
            result.append(scalar);
        }
        index += U16_LENGTH(scalar);
    }
    return result;
}

} // namespace

std::string folding(std::string_view text, StringCompareOptions options, const Locale& locale) {
    icu::UnicodeString folded = unicodeText(text);
    if (contains(options, StringCompareOptions::widthInsensitive)) {
        folded = ordinaryWidth(folded);
    }
    if (contains(options, StringCompareOptions::diacriticInsensitive)) {
        folded = withoutCombiningMarks(folded);
    }
    if (contains(options, StringCompareOptions::caseInsensitive)) {
        folded.foldCase(isTurkic(locale) ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = composition->normalize(folded, status);
        if (U_SUCCESS(status)) {
            return utf8Text(composed);
        }
    }
    return utf8Text(folded);
}

std::string lowercased(std::string_view text, const Locale& locale) {
    icu::UnicodeString unicode = unicodeText(text);
    unicode.toLower(icuLocale(locale));
    return utf8Text(unicode);
}

namespace {

// A collator of the locale at a strength, with or without numeric collation; null without collation data.
std::unique_ptr<icu::Collator> makeCollator(const Locale& locale, UColAttributeValue strength,
                                            UColAttributeValue numeric) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || collator == nullptr) {
        return nullptr;
    }
    collator->setAttribute(UCOL_STRENGTH, strength, status);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, numeric, status);
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

ComparisonResult orderOf(int order) {
    return order < 0 ? ComparisonResult::orderedAscending
                     : (order > 0 ? ComparisonResult::orderedDescending : ComparisonResult::orderedSame);
}

// The collator's order of the two texts; none when it has none or fails.
std::optional<ComparisonResult> collatedOrder(const icu::Collator* collator, std::string_view text,
                                              std::string_view other) {
    if (collator == nullptr) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        collator->compareUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              icu::StringPiece(other.data(), static_cast<int32_t>(other.size())), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return orderOf(result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0);
}

} // namespace

struct LocalizedStandardOrder::Collation {
    std::unique_ptr<icu::Collator> collator;
};

// Identical strength keeps case-insensitivity (case decides only between otherwise equal texts) and makes the
// order total.
LocalizedStandardOrder::LocalizedStandardOrder(const Locale& locale) {
    if (auto collator = makeCollator(locale, UCOL_IDENTICAL, UCOL_ON)) {
        collation_ = std::make_shared<Collation>(Collation{std::move(collator)});
    }
}

ComparisonResult LocalizedStandardOrder::compare(std::string_view text, std::string_view other) const {
    if (auto order = collatedOrder(collation_ ? collation_->collator.get() : nullptr, text, other)) {
        return *order;
    }
    // Without collation data the bytes decide, which is still a total order.
    return orderOf(text.compare(other));
}

ComparisonResult localizedStandardCompare(std::string_view text, std::string_view other) {
    return LocalizedStandardOrder(Locale::current()).compare(text, other);
}

struct LocalizedCaseInsensitiveOrder::Collation {
    std::unique_ptr<icu::Collator> collator;
};

// Secondary strength: accents count, case does not.
LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder(const Locale& locale) {
    if (auto collator = makeCollator(locale, UCOL_SECONDARY, UCOL_OFF)) {
        collation_ = std::make_shared<Collation>(Collation{std::move(collator)});
    }
}

ComparisonResult LocalizedCaseInsensitiveOrder::compare(std::string_view text, std::string_view other) const {
    if (auto order = collatedOrder(collation_ ? collation_->collator.get() : nullptr, text, other)) {
        return *order;
    }
    // Without collation data the case-folded bytes decide.
    const std::string folded = folding(text, StringCompareOptions::caseInsensitive, Locale::current());
    const std::string otherFolded = folding(other, StringCompareOptions::caseInsensitive, Locale::current());
    return orderOf(folded.compare(otherFolded));
}

ComparisonResult localizedCaseInsensitiveCompare(std::string_view text, std::string_view other) {
    return LocalizedCaseInsensitiveOrder(Locale::current()).compare(text, other);
}

} // namespace Foundation
