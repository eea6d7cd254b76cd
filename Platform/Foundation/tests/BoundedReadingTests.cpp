#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"

#include <gtest/gtest.h>

#include <string>

namespace BoundedReadingTests {

using Foundation::DecodingError;
using Foundation::JSONDecoder;

std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// A reader's own limit counts levels, the outermost as 1; the default limit stays as it was.
TEST(JSONDecoder, ParsesWithinTheLevelsItIsGiven) {
    EXPECT_NO_THROW(JSONDecoder::parse(nestedArrays(128), 128));
    EXPECT_NO_THROW(JSONDecoder::parse("{\"a\":" + nestedArrays(127) + "}", 128));
    try {
        JSONDecoder::parse("{\"a\":" + nestedArrays(128) + "}", 128);
        ADD_FAILURE() << "129 levels were read";
    } catch (const DecodingError& error) {
        EXPECT_NE(error.errorDescription().find("nesting is too deep."), std::string::npos);
    }
    EXPECT_NO_THROW(JSONDecoder::parse(nestedArrays(513)));
    EXPECT_THROW(JSONDecoder::parse(nestedArrays(514)), DecodingError);
}

// A bounded match that reaches its time or stack limit says so instead of answering "no match"; within its
// limits it answers as the unbounded one does.
TEST(NSRegularExpression, ABoundedMatchReportsItsLimitsInsteadOfNoMatch) {
    const NSRegularExpression::MatchLimits tight{10, 64 * 1024};
    NSRegularExpression backtracking("(a+)+$");
    const std::string hard = std::string(40, 'a') + "b";
    EXPECT_THROW(backtracking.firstMatch(hard, {}, {0, hard.size()}, tight),
                 NSRegularExpression::LimitExceeded);
    auto found = backtracking.firstMatch("xaaa", {}, {0, 4}, tight);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->range, (NSRange{1, 3}));
    EXPECT_FALSE(backtracking.firstMatch("aab", {}, {0, 3}, tight));

    NSRegularExpression deep("(?:a|b)*c");
    const std::string long_ = std::string(200'000, 'a');
    EXPECT_THROW(deep.firstMatch(long_, {}, {0, long_.size()}, NSRegularExpression::MatchLimits{0, 4096}),
                 NSRegularExpression::LimitExceeded);
    auto whole = deep.firstMatch("abc", {}, {0, 3}, tight);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->range, (NSRange{0, 3}));
}

} // namespace BoundedReadingTests
