#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"
#include "Platform/Foundation/Formatting/StringTransform.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <gtest/gtest.h>

namespace TextOperationsTests {

using namespace Foundation;

TEST(TextOperations, TrimsUnicodeSpaceAndLineEndsOnlyAtTheEnds) {
    EXPECT_EQ(trimmingWhitespacesAndNewlines(" \t\r\n\u00a0\u2028a b\u3000\u0085 "), "a b");
    EXPECT_EQ(trimmingWhitespacesAndNewlines(" \n "), "");
    EXPECT_EQ(trimmingWhitespacesAndNewlines("\xff x"), "\xff x"); // an invalid byte is not white space
    EXPECT_EQ(decodingUTF8("a\xff"), "a\uFFFD");
}

TEST(TextOperations, TrimsSpacesAndTabsButKeepsLineEnds) {
    EXPECT_EQ(trimmingWhitespaces(" \t\u00a0\u2009a b\u3000\t "), "a b");
    EXPECT_EQ(trimmingWhitespaces("\n a \r"), "\n a \r");
    EXPECT_EQ(trimmingWhitespaces(" \t "), "");
}

TEST(TextOperations, CharactersAreWholeGraphemesAndLowerCasingIsUnicode) {
    EXPECT_EQ(characters("e\u0301t🇫🇷"), (std::vector<std::string>{"e\u0301", "t", "🇫🇷"}));
    EXPECT_EQ(lowercased("ÉCOLE İ ΣΑΣ"), "école i̇ σας"); // a final sigma takes its final form
    EXPECT_EQ(utf16Count("a😀é"), 4u);
}

TEST(CFStringTransform, TransformsARangeInUTF16UnitsAndLeavesTheTextOnFailure) {
    std::string text = "😀 café";
    CFRange range{3, 4}; // "café", after a surrogate pair and a space
    EXPECT_TRUE(CFStringTransform(text, &range, kCFStringTransformStripDiacritics, false));
    EXPECT_EQ(text, "😀 cafe");
    EXPECT_EQ(range.length, 4);

    std::string unchanged = "中文";
    EXPECT_FALSE(CFStringTransform(unchanged, nullptr, "No-Such-Transform", false));
    CFRange outside{1, 5};
    EXPECT_FALSE(CFStringTransform(unchanged, &outside, kCFStringTransformMandarinLatin, false));
    EXPECT_EQ(unchanged, "中文");
}

TEST(NSRegularExpression, MatchesWithinARangeAndRejectsBadPatterns) {
    NSRegularExpression digits("\\d+");
    auto match = digits.firstMatch("😀ab12", {}, NSRange{0, 6});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->range, (NSRange{4, 2})); // UTF-16 units: the emoji counts two
    EXPECT_FALSE(digits.firstMatch("ab12", {}, NSRange{0, 2}).has_value());
    EXPECT_FALSE(digits.firstMatch("ab12", {}, NSRange{3, 5}).has_value()); // outside the text
    EXPECT_TRUE(
        NSRegularExpression("ABC", NSRegularExpression::caseInsensitive).firstMatch("xabc", {}, {0, 4}));
    EXPECT_THROW(NSRegularExpression("("), Error);
}

TEST(Locale, NamesOnlyWhatItKnows) {
    EXPECT_EQ(Locale("de").localizedStringForIdentifier("de"), "Deutsch");
    EXPECT_EQ(Locale("en").localizedStringForIdentifier("fr-CA"), "French (Canada)");
    EXPECT_EQ(Locale("de").localizedStringForIdentifier("de-XX"), std::nullopt);
    EXPECT_EQ(Locale("de").localizedStringForLanguageCode("de"), "Deutsch");
    EXPECT_EQ(Locale("xx").localizedStringForLanguageCode("xx"), std::nullopt);
}

} // namespace TextOperationsTests
