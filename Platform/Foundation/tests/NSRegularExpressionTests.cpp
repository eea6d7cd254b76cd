/*
 * Checks matching with named groups and the cutting of substrings, both of which count positions
 * in UTF-16 units although the texts are UTF-8 literals. A match yields ranges by group name or
 * index, and such a range can be handed directly to substringWithRange to get the text back.
 */
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"

#include <gtest/gtest.h>

namespace NSRegularExpressionTests {

TEST(NSRegularExpression, NamedGroupsGiveTheirRangesInUTF16Units) {
    // The non-capturing group and the lookbehind also start with "(?", yet add nothing to the
    // count of three.
    NSRegularExpression expression("(?<word>[a-z]+)-(?<number>\\d+)?(?<tail>x)?(?:(?<=-)y)?");
    EXPECT_EQ(expression.numberOfCaptureGroups(), 3u);
    auto match = expression.firstMatch("😀ab-12", {}, NSRange{0, 7});
    ASSERT_TRUE(match.has_value());
    // The emoji takes two units, so "ab-12" starts at 2 and is 5 long, which fills the 7 units
    // searched.
    EXPECT_EQ(match->range, (NSRange{2, 5}));
    EXPECT_EQ(match->numberOfRanges(), 4u);
    EXPECT_EQ(match->rangeWithName("word"), (NSRange{2, 2}));
    EXPECT_EQ(match->rangeWithName("number"), match->rangeAtIndex(2));
    // A group that took no part, a name that is no group, an index beyond the groups.
    EXPECT_EQ(match->rangeWithName("tail"), (NSRange{NSNotFound, 0}));
    EXPECT_EQ(match->rangeWithName("missing").location, NSNotFound);
    EXPECT_EQ(match->rangeAtIndex(9).location, NSNotFound);
    EXPECT_EQ(Foundation::substringWithRange("😀ab-12", match->rangeWithName("number")), "12");
}

TEST(NSRegularExpression, OnlyRealGroupsAreNamed) {
    // Escaped and bracketed look-alikes of a named group are text, not groups.
    NSRegularExpression expression("\\(?<fake>[(?<alsoFake>](?<real>z)");
    // The escaped parenthesis is optional and absent here. "<fake>" matches as plain text at 0 to
    // 5, the bracketed set takes "(" at 6, and the real group takes "z" at 7.
    auto match = expression.firstMatch("<fake>(z", {}, NSRange{0, 8});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->rangeWithName("real"), (NSRange{7, 1}));
    EXPECT_EQ(match->rangeWithName("fake").location, NSNotFound);
    EXPECT_EQ(match->rangeWithName("alsoFake").location, NSNotFound);
}

TEST(NSRegularExpression, SubstringsNeedWholeCharactersInsideTheText) {
    EXPECT_EQ(Foundation::substringWithRange("a😀b", NSRange{1, 2}), "😀");
    EXPECT_EQ(Foundation::substringWithRange("a😀b", NSRange{2, 1}), std::nullopt); // half a pair
    EXPECT_EQ(Foundation::substringWithRange("a😀b", NSRange{1, 1}), std::nullopt);
    EXPECT_EQ(Foundation::substringWithRange("ab", NSRange{1, 2}), std::nullopt);
    EXPECT_EQ(Foundation::substringWithRange("ab", NSRange{NSNotFound, 0}), std::nullopt);
    // An empty range at the very end is still inside the text, so it gives an empty string and not
    // nullopt.
    EXPECT_EQ(Foundation::substringWithRange("ab", NSRange{2, 0}), "");
}

} // namespace NSRegularExpressionTests
