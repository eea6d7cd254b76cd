/*
 * Checks rectangle rules and value conversions against constants worked out by hand. The geometry
 * cases cover null, empty and infinite rectangles, negative sizes, intersection, rounding,
 * containment and union. The last case reads numbers out of CFValue, where a number that does not
 * fit gives no value, and takes a rectangle through its dictionary form and back. The cases share
 * no state.
 */
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <gtest/gtest.h>

namespace CGGeometryTests {

TEST(CGGeometry, NullEmptyAndInfinite) {
    EXPECT_TRUE(CGRectIsNull(CGRectNull));
    EXPECT_TRUE(CGRectIsEmpty(CGRectNull));
    EXPECT_FALSE(CGRectIsNull(CGRectZero));
    EXPECT_TRUE(CGRectIsEmpty(CGRectZero));
    EXPECT_TRUE(CGRectIsEmpty(CGRectMake(5, 5, 0, 10)));
    EXPECT_TRUE(CGRectIsInfinite(CGRectInfinite));
    EXPECT_FALSE(CGRectIsEmpty(CGRectInfinite));
    EXPECT_TRUE(CGRectIntersectsRect(CGRectInfinite, CGRectMake(1e6, -1e6, 1, 1)));
}

TEST(CGGeometry, StandardisesNegativeSizes) {
    // The origin moves to the low corner, 10 - 4 = 6 and 10 - 6 = 4, and the sizes turn positive.
    EXPECT_EQ(CGRectStandardize(CGRectMake(10, 10, -4, -6)), CGRectMake(6, 4, 4, 6));
    EXPECT_TRUE(CGRectEqualToRect(CGRectMake(10, 10, -4, -6), CGRectMake(6, 4, 4, 6)));
    EXPECT_TRUE(CGRectEqualToRect(CGRectNull, CGRectNull));
    EXPECT_FALSE(CGRectEqualToRect(CGRectNull, CGRectZero));
    // The right edge is that of the standardised span, 6 to 10, so the answer is 10 and not 10 - 4
    // = 6.
    EXPECT_EQ(CGRectGetMaxX(CGRectMake(10, 0, -4, 1)), 10);
}

TEST(CGGeometry, IntersectionTellsTouchingFromApart) {
    struct Case {
        CGRect a;
        CGRect b;
        CGRect intersection;
        bool intersects;
    };
    const Case cases[] = {
        {CGRectMake(0, 0, 10, 10), CGRectMake(5, 5, 10, 10), CGRectMake(5, 5, 5, 5), true},
        // Sharing an edge gives an empty intersection, not a null one, and no intersecting.
        {CGRectMake(0, 0, 10, 10), CGRectMake(10, 0, 10, 10), CGRectMake(10, 0, 0, 10), false},
        {CGRectMake(0, 0, 10, 10), CGRectMake(11, 0, 10, 10), CGRectNull, false},
        {CGRectMake(0, 0, 10, 10), CGRectNull, CGRectNull, false},
        {CGRectMake(10, 10, -10, -10), CGRectMake(2, 2, 2, 2), CGRectMake(2, 2, 2, 2), true},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(CGRectEqualToRect(CGRectIntersection(c.a, c.b), c.intersection));
        EXPECT_EQ(CGRectIntersectsRect(c.a, c.b), c.intersects);
    }
}

TEST(CGGeometry, IntegralContainsAndUnion) {
    // The edges are rounded outwards, not the size: x from 0.5 to 10.6 becomes 0 to 11, and y from
    // 1.2 to 4.5 becomes 1 to 5, hence a height of 4.
    EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, 1.2, 10.1, 3.3)), CGRectMake(0, 1, 11, 4));
    EXPECT_TRUE(CGRectIsNull(CGRectIntegral(CGRectNull)));
    EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, 10, 10), CGRectMake(0, 0, 10, 10)));
    EXPECT_FALSE(CGRectContainsRect(CGRectMake(0, 0, 10, 10), CGRectMake(1, 1, 10, 10)));
    EXPECT_TRUE(CGRectContainsPoint(CGRectMake(0, 0, 10, 10), CGPointMake(0, 0)));
    // Low edges belong to the rectangle and high edges do not, so x = 10 lies outside 0 to 10.
    EXPECT_FALSE(CGRectContainsPoint(CGRectMake(0, 0, 10, 10), CGPointMake(10, 5)));
    EXPECT_EQ(CGRectUnion(CGRectNull, CGRectMake(1, 1, 2, 2)), CGRectMake(1, 1, 2, 2));
    EXPECT_EQ(CGRectUnion(CGRectMake(0, 0, 1, 1), CGRectMake(4, 4, 1, 1)), CGRectMake(0, 0, 5, 5));
}

TEST(CFValue, ReadsNumbersOnlyWhenTheyConvertExactly) {
    EXPECT_EQ(CFValue(std::int64_t{7}).uint32Value(), 7u);
    EXPECT_FALSE(CFValue(std::int64_t{-1}).uint64Value());
    EXPECT_FALSE(CFValue(2.5).int64Value());
    EXPECT_EQ(CFValue(3.0).uint64Value(), 3u);
    EXPECT_FALSE(CFValue(std::int64_t{1} << 40).uint32Value());
    // 2^63 is one more than the largest int64_t, so it has to be kept as unsigned to come back
    // intact.
    EXPECT_EQ(CFValue(std::uint64_t{1} << 63).uint64Value(), std::uint64_t{1} << 63);
    EXPECT_FALSE(CFValue("12").int64Value());
    CGRect rect;
    EXPECT_TRUE(CGRectMakeWithDictionaryRepresentation(CGRectCreateDictionaryRepresentation(CGRectMake(1, 2, 3, 4)),
                                                       &rect));
    EXPECT_EQ(rect, CGRectMake(1, 2, 3, 4));
    // One key is not enough to make a rectangle; the call reports failure.
    EXPECT_FALSE(CGRectMakeWithDictionaryRepresentation(CFValue(CFValue::Dictionary{{"X", CFValue(1.0)}}), &rect));
    EXPECT_FALSE(CFValueJSONObject(CFValue(CFValue::Array{CFValue(CFValue::Object(std::make_shared<CFObject>()))})));
}

} // namespace CGGeometryTests
