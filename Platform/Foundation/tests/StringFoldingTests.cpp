#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Formatting/CharacterSet.hpp"
#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/StringFolding.hpp"
#include "Platform/Foundation/Formatting/StringSearch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace StringFoldingTests {

using namespace Foundation;

namespace {

const Locale posix("en_US_POSIX");
constexpr auto allFolds = StringCompareOptions::caseInsensitive | StringCompareOptions::diacriticInsensitive |
                          StringCompareOptions::widthInsensitive;

// Sets the user's locale defaults for one test and removes them afterwards.
class UserLocale {
public:
    UserLocale(const char* locale, const char* language) {
        if (locale != nullptr) {
            UserDefaults::standard().set(std::string(locale), "AppleLocale");
        }
        if (language != nullptr) {
            UserDefaults::standard().set(PropertyListValue::Array{std::string(language)}, "AppleLanguages");
        }
    }
    ~UserLocale() {
        UserDefaults::standard().removeObject("AppleLocale");
        UserDefaults::standard().removeObject("AppleLanguages");
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;
};

} // namespace

TEST(StringFolding, EachOptionRemovesOnlyItsOwnDistinction) {
    struct Case {
        StringCompareOptions options;
        const char* expected;
    };
    const std::string text = "Ｃafé ÅRE ｶ ß";
    for (const auto& [options, expected] : std::vector<Case>{
             {StringCompareOptions::caseInsensitive, "ｃafé åre ｶ ss"},
             {StringCompareOptions::diacriticInsensitive, "Ｃafe ARE ｶ ß"},
             {StringCompareOptions::widthInsensitive, "Café ÅRE カ ß"},
             {allFolds, "cafe are カ ss"},
         }) {
        EXPECT_EQ(folding(text, options, posix), expected) << static_cast<unsigned>(options);
    }
    // Decomposed input comes out composed; marks that are letters' own stay.
    EXPECT_EQ(folding("E\u0301cole", StringCompareOptions::caseInsensitive, posix), "\u00e9cole");
    EXPECT_EQ(folding("øł", allFolds, posix), "øł");
}

TEST(StringFolding, LowerCasingAndCaseFoldingFollowTheLocale) {
    EXPECT_EQ(lowercased("TITLE İ", posix), "title i\u0307");
    EXPECT_EQ(lowercased("TITLE", Locale("tr")), "tıtle");
    EXPECT_EQ(folding("I", StringCompareOptions::caseInsensitive, posix), "i");
    EXPECT_EQ(folding("I", StringCompareOptions::caseInsensitive, Locale("tr")), "ı");
}

TEST(CharacterSet, AlphanumericsAreLettersMarksAndDigitsOfAnyScript) {
    auto alphanumerics = CharacterSet::alphanumerics();
    for (char32_t member : {U'a', U'Z', U'é', U'ж', U'中', U'\u0301', U'7', U'\u0663', U'²', U'½'}) {
        EXPECT_TRUE(alphanumerics.contains(member)) << static_cast<unsigned>(member);
        EXPECT_FALSE(alphanumerics.inverted().contains(member)) << static_cast<unsigned>(member);
    }
    for (char32_t other : {U' ', U'-', U'_', U'.', U'€', U'😀', U'\u3000'}) {
        EXPECT_FALSE(alphanumerics.contains(other)) << static_cast<unsigned>(other);
    }
}

TEST(CharacterSet, ComponentsKeepEmptyPiecesBetweenSeparators) {
    auto separators = CharacterSet::alphanumerics().inverted();
    EXPECT_EQ(components("Color LCD", separators), (std::vector<std::string>{"Color", "LCD"}));
    EXPECT_EQ(components("-a--b€", separators), (std::vector<std::string>{"", "a", "", "b", ""}));
    EXPECT_EQ(components("", separators), (std::vector<std::string>{""}));
    EXPECT_EQ(components("x\xffy", separators), (std::vector<std::string>{"x", "y"})); // U+FFFD separates
}

TEST(CharacterSet, NumbersAreCharactersWithANumericType) {
    for (const char* number : {"7", "²", "½", "\u0663", "Ⅻ"}) {
        EXPECT_TRUE(isNumber(number)) << number;
    }
    for (const char* other : {"x", "", "-", "\xff"}) {
        EXPECT_FALSE(isNumber(other)) << other;
    }
}

TEST(LocalizedStandardOrder, IgnoresCaseComparesDigitRunsByValueAndStaysTotal) {
    LocalizedStandardOrder order(Locale("en_US"));
    struct Case {
        const char* first;
        const char* second;
        ComparisonResult expected;
    };
    for (const auto& [first, second, expected] : std::vector<Case>{
             {"desktop2", "desktop10", ComparisonResult::orderedAscending},
             {"alpha", "Beta", ComparisonResult::orderedAscending},
             {"Alpha2", "alpha10", ComparisonResult::orderedAscending},
             {"\u00e9", "e\u0301", ComparisonResult::orderedSame},
             {"b", "b", ComparisonResult::orderedSame},
         }) {
        EXPECT_EQ(order.compare(first, second), expected) << first << " " << second;
        auto reversed = expected == ComparisonResult::orderedSame
                            ? expected
                            : static_cast<ComparisonResult>(-static_cast<int>(expected));
        EXPECT_EQ(order.compare(second, first), reversed) << second << " " << first;
    }
    // Texts equal but for case are still ordered, one way round.
    EXPECT_NE(order.compare("a", "A"), ComparisonResult::orderedSame);
    EXPECT_NE(order.compare("a", "A"), order.compare("A", "a"));
}

TEST(LocalizedStandardOrder, FollowsTheCurrentLocale) {
    {
        UserLocale swedish("sv_SE", "sv");
        EXPECT_EQ(Locale::current().identifier(), "sv_SE");
        EXPECT_EQ(localizedStandardCompare("öl", "zon"), ComparisonResult::orderedDescending);
    }
    {
        UserLocale german(nullptr, "de-DE");
        EXPECT_EQ(Locale::current().identifier(), "de-DE");
        EXPECT_EQ(localizedStandardCompare("öl", "zon"), ComparisonResult::orderedAscending);
    }
}

TEST(LocalizedCaseInsensitiveOrder, IgnoresCaseAndComparesDigitsOneByOneInTheCurrentLocale) {
    LocalizedCaseInsensitiveOrder order(Locale("en_US"));
    struct Case {
        const char* first;
        const char* second;
        ComparisonResult expected;
    };
    for (const auto& [first, second, expected] : std::vector<Case>{
             {"App 10", "App 9", ComparisonResult::orderedAscending},
             {"alpha", "Beta", ComparisonResult::orderedAscending},
             {"Mail", "mail", ComparisonResult::orderedSame},
             {"e", "\u00e9", ComparisonResult::orderedAscending},
             {"\u00e9", "e\u0301", ComparisonResult::orderedSame},
         }) {
        EXPECT_EQ(order.compare(first, second), expected) << first << " " << second;
    }
    UserLocale swedish("sv_SE", "sv");
    EXPECT_EQ(localizedCaseInsensitiveCompare("\u00d6l", "zon"), ComparisonResult::orderedDescending);
}

TEST(LocalizedCaseInsensitiveContains, FoldsCaseByTheCurrentLocale) {
    UserLocale english("en_US", nullptr);
    EXPECT_TRUE(localizedCaseInsensitiveContains("Terminal — Build", "TERMINAL"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("Straße", "STRASSE"));
    EXPECT_FALSE(localizedCaseInsensitiveContains("Terminal", "Safari"));
    EXPECT_FALSE(localizedCaseInsensitiveContains("Terminal", ""));
    EXPECT_FALSE(localizedCaseInsensitiveContains("DIŞ", "ı"));
    UserLocale turkish("tr_TR", nullptr);
    EXPECT_TRUE(localizedCaseInsensitiveContains("DIŞ", "ı"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("İstanbul", "istan"));
}

} // namespace StringFoldingTests
