#include "Utils/Text/String+SearchKeys.hpp"
#include "Utils/Text/String+VersionComparison.hpp"

#include <gtest/gtest.h>

namespace TextSearchKeyTests {

using Foundation::ComparisonResult;

TEST(StringSearchKeys, TransliteratesStripsAndLowerCases) {
    struct Case {
        const char* text;
        const char* key;
        const char* initials;
    };
    const Case cases[] = {
        {"中文", "zhongwen", "zw"},
        {"Hello  World", "helloworld", "hw"},
        {"  Hello World  ", "helloworld", "hw"},
        {"café", "cafe", "c"},
        {"Émile Zola", "emilezola", "ez"},
        {"重庆 Hotel", "chongqinghotel", "cqh"},
        {"", "", ""},
        // Initials take whole characters: a flag of two code points stays one.
        {"🇫🇷 Paris", "🇫🇷paris", "🇫🇷p"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Utils::latinSearchKey(test.text), test.key) << test.text;
        EXPECT_EQ(Utils::latinInitials(test.text), test.initials) << test.text;
    }
}

TEST(StringSearchKeys, MatchesPatternByEqualityOrAnywhereAsARegularExpression) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"a+", "a+", true},                        // equal, although the expression would not match the "+"
        {"xaz", "a", true},                        // anywhere in the text
        {"xaz", "^a", false}, {"xaz", "(", false}, // does not compile
        {"(", "(", true},                          // equal, although it does not compile
        {"", "", true},       {"Window 12", "\\d+$", true}, {"中文 Notes", "^中文\\s", true},
        {"naïve", "ï", true}, {"abc", "B", false}, // no options: case matters
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Utils::matchesPattern(test.text, test.pattern), test.matches)
            << "\"" << test.text << "\" ~ \"" << test.pattern << "\"";
    }
}

TEST(StringVersionComparison, ComparesDottedPartsAsNumbers) {
    struct Case {
        const char* version;
        const char* other;
        ComparisonResult expected;
    };
    const Case cases[] = {
        {"1.7.0", "1.7", ComparisonResult::orderedSame},
        {"1.10", "1.9", ComparisonResult::orderedDescending},
        {"1.7", "1.7.1", ComparisonResult::orderedAscending},
        {"1.x", "1.0", ComparisonResult::orderedSame},
        {"2", "10", ComparisonResult::orderedAscending},
        {"1.7.0", "1.7.0", ComparisonResult::orderedSame},
        {"+2", "2", ComparisonResult::orderedSame},
        {"-1", "0", ComparisonResult::orderedAscending},
        {"1..2", "1.0.2", ComparisonResult::orderedSame},             // an empty part counts as 0
        {"99999999999999999999", "0", ComparisonResult::orderedSame}, // too large for 64 bits: 0
        {"1.2 ", "1.2", ComparisonResult::orderedAscending},          // "2 " is not a number: 0
        {"", "0.0", ComparisonResult::orderedSame},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Utils::compareVersion(test.version, test.other), test.expected)
            << test.version << " vs " << test.other;
    }
}

} // namespace TextSearchKeyTests
