#pragma once

#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Values/ComparisonResult.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace Foundation {

// The comparison options that folding reads.
enum class StringCompareOptions : unsigned {
    caseInsensitive = 1U << 0,
    diacriticInsensitive = 1U << 7,
    widthInsensitive = 1U << 8,
};

constexpr StringCompareOptions operator|(StringCompareOptions first, StringCompareOptions second) {
    return static_cast<StringCompareOptions>(static_cast<unsigned>(first) | static_cast<unsigned>(second));
}

constexpr bool contains(StringCompareOptions options, StringCompareOptions member) {
    return (static_cast<unsigned>(options) & static_cast<unsigned>(member)) != 0;
}

// The text with the distinctions the options ignore removed: letter case (full case folding, Turkic dotted
// and dotless i under a Turkish or Azerbaijani locale), combining marks ("é" becomes "e") and character width
// (full-width and half-width forms become their ordinary ones). The result is in composed form.
std::string folding(std::string_view text, StringCompareOptions options, const Locale& locale);

// Full Unicode lower-casing under the rules of `locale` ("I" becomes dotless under "tr").
std::string lowercased(std::string_view text, const Locale& locale);

// The order of `localizedStandardCompare` under one locale, made once for many comparisons: letter case
// ignored, runs of digits compared by their numeric value ("item2" before "item10"), as the locale sorts
// letters. It is a total order: texts that differ only in case still compare unequal, and only canonically
// equivalent texts compare the same. One thread at a time.
class LocalizedStandardOrder {
public:
    explicit LocalizedStandardOrder(const Locale& locale);

    ComparisonResult compare(std::string_view text, std::string_view other) const;
    // Strictly before, for sorting.
    bool operator()(std::string_view text, std::string_view other) const {
        return compare(text, other) == ComparisonResult::orderedAscending;
    }

private:
    struct Collation;
    std::shared_ptr<Collation> collation_;
};

// `text.localizedStandardCompare(other)`: the order above under the current locale.
ComparisonResult localizedStandardCompare(std::string_view text, std::string_view other);

// The order of `localizedCaseInsensitiveCompare` under one locale, made once for many comparisons: letters as the
// locale sorts them, letter case ignored, digits compared one character at a time ("item10" before "item9"). Texts
// that differ only in case compare the same. One thread at a time.
class LocalizedCaseInsensitiveOrder {
public:
    explicit LocalizedCaseInsensitiveOrder(const Locale& locale);

    ComparisonResult compare(std::string_view text, std::string_view other) const;
    bool operator()(std::string_view text, std::string_view other) const {
        return compare(text, other) == ComparisonResult::orderedAscending;
    }

private:
    struct Collation;
    std::shared_ptr<Collation> collation_;
};

// `text.localizedCaseInsensitiveCompare(other)`: the order above under the current locale.
ComparisonResult localizedCaseInsensitiveCompare(std::string_view text, std::string_view other);

} // namespace Foundation
