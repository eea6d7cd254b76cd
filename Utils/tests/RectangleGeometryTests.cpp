#include "Utils/Geometry/CGRect+Geometry.hpp"
#include "Utils/Geometry/Collection+Safe.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace RectangleGeometryTests {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::string text(const CGRect& r) {
    return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width) +
           ", " + std::to_string(r.size.height) + ")";
}

} // namespace

TEST(CGRectGeometry, PixelAlignedSnapsEdgesToTheDeviceGrid) {
    struct Case {
        CGFloat scale;
        CGPoint origin;
        CGRect rect;
        CGRect expected;
    };
    const Case cases[] = {
        {2, {0, 0}, CGRectMake(0.3, 0.3, 10.1, 10.1), CGRectMake(0.5, 0.5, 10, 10)},
        {2, {0, 0}, CGRectMake(0, 0, 0.1, 5), CGRectMake(0, 0, 0.5, 5)},        // at least one pixel
        {1, {0.5, 0}, CGRectMake(0, 0, 10, 10), CGRectMake(0.5, 0, 10, 10)},    // halves away from zero
        {1, {0, 0}, CGRectMake(-2.5, -0.4, 3, 1), CGRectMake(-3, 0, 4, 1)},     // N(-2.5) is -3, N(0.5) is 1
        {1, {0, 0}, CGRectMake(10, 10, -4.2, 2), CGRectMake(6, 10, 4, 2)},      // read standardised
        {0, {0, 0}, CGRectMake(0.3, 0.3, 1, 1), CGRectMake(0.3, 0.3, 1, 1)},    // no scale
        {-2, {0, 0}, CGRectMake(0.3, 0.3, 1, 1), CGRectMake(0.3, 0.3, 1, 1)},
        {notANumber, {0, 0}, CGRectMake(0.3, 0.3, 1, 1), CGRectMake(0.3, 0.3, 1, 1)},
        {2, {0, 0}, CGRectMake(0.3, 0.3, 0, 5), CGRectMake(0.3, 0.3, 0, 5)},    // empty
    };
    for (const auto& test : cases) {
        auto aligned = Utils::pixelAligned(test.rect, test.scale, test.origin);
        EXPECT_EQ(aligned, test.expected) << text(test.rect) << " @" << test.scale << " gave " << text(aligned);
    }
    EXPECT_EQ(Utils::pixelAligned(CGRectInfinite, 2, CGPointZero), CGRectInfinite);
    EXPECT_TRUE(CGRectIsNull(Utils::pixelAligned(CGRectNull, 2, CGPointZero)));
}

TEST(CGRectGeometry, ClampedIntoKeepsThePartInsideAtLeastOnePoint) {
    const auto bounds = CGRectMake(0, 0, 100, 100);
    const std::pair<CGRect, CGRect> cases[] = {
        {CGRectMake(-20, 10, 50, 50), CGRectMake(0, 10, 30, 50)},
        {CGRectMake(90, 90, 50, 50), CGRectMake(90, 90, 10, 10)},
        {CGRectMake(150, 10, 20, 20), CGRectMake(99, 10, 1, 20)},      // wholly outside: a sliver at the edge
        {CGRectMake(-10, -10, 300, 300), CGRectMake(0, 0, 100, 100)},
        {CGRectMake(10, -50, 20, 20), CGRectMake(10, 0, 20, 1)},
        {CGRectMake(30, 30, -20, -20), CGRectMake(10, 10, 20, 20)},    // standardised first
        {CGRectMake(20, 20, 10, 10), CGRectMake(20, 20, 10, 10)},
    };
    for (const auto& [rect, expected] : cases) {
        auto clamped = Utils::clampedInto(rect, bounds);
        EXPECT_EQ(clamped, expected) << text(rect) << " gave " << text(clamped);
    }
    // Bounds thinner than a point still give a point.
    EXPECT_EQ(Utils::clampedInto(CGRectMake(0, 0, 10, 10), CGRectMake(5, 5, 0.5, 20)), CGRectMake(5, 5, 1, 5));
}

TEST(CGRectGeometry, FittedIntoMovesInsideAndShrinksOnlyToTheBounds) {
    const auto bounds = CGRectMake(0, 0, 100, 100);
    const std::pair<CGRect, CGRect> cases[] = {
        {CGRectMake(90, 90, 50, 50), CGRectMake(50, 50, 50, 50)},
        {CGRectMake(-10, -10, 300, 300), CGRectMake(0, 0, 100, 100)},
        {CGRectMake(-30, 20, 40, 40), CGRectMake(0, 20, 40, 40)},
        {CGRectMake(20, 20, 10, 10), CGRectMake(20, 20, 10, 10)},
        {CGRectMake(50, 200, 10, 150), CGRectMake(50, 0, 10, 100)},
    };
    for (const auto& [rect, expected] : cases) {
        auto fitted = Utils::fittedInto(rect, bounds);
        EXPECT_EQ(fitted, expected) << text(rect) << " gave " << text(fitted);
    }
}

TEST(CGRectGeometry, InsetsInfinityAndBoundingRects) {
    EXPECT_EQ(Utils::insetBy(CGRectMake(10, 20, 100, 50), NSEdgeInsetsMake(5, 1, 2, 3)), CGRectMake(11, 25, 96, 43));
    EXPECT_EQ(Utils::insetBy(CGRectMake(0, 0, 4, 4), NSEdgeInsetsMake(3, 3, 3, 3)), CGRectMake(3, 3, -2, -2));

    EXPECT_TRUE(Utils::hasNoInfiniteComponent(CGRectMake(1, 2, 3, 4)));
    EXPECT_TRUE(Utils::hasNoInfiniteComponent(CGRectMake(-infinity, notANumber, 3, 4)));
    EXPECT_FALSE(Utils::hasNoInfiniteComponent(CGRectMake(1, 2, infinity, 4)));
    EXPECT_FALSE(Utils::hasNoInfiniteComponent(CGRectNull));

    EXPECT_TRUE(CGRectIsNull(Utils::boundingRect({})));
    EXPECT_EQ(Utils::boundingRect({CGRectMake(10, 10, -5, -5)}), CGRectMake(5, 5, 5, 5));
    EXPECT_EQ(Utils::boundingRect({CGRectMake(0, 0, 10, 10), CGRectMake(-5, 20, 1, 1), CGRectMake(3, 3, 1, 1)}),
              CGRectMake(-5, 0, 15, 21));
}

TEST(CollectionSafe, SwappingAtAndSafeElement) {
    const std::vector<int> list{1, 2, 3};
    EXPECT_EQ(Utils::swappingAt(list, 0, 2), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(Utils::swappingAt(list, 1, 1), list);
    EXPECT_EQ(Utils::swappingAt(list, 0, 3), list); // an index equal to the count
    EXPECT_EQ(Utils::swappingAt(list, -1, 1), list);
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(Utils::safeElement(list, 2), 3);
    EXPECT_EQ(Utils::safeElement(list, 3), std::nullopt);
    EXPECT_EQ(Utils::safeElement(list, -1), std::nullopt);
    EXPECT_EQ(Utils::safeElement(std::vector<int>{}, 0), std::nullopt);
}

} // namespace RectangleGeometryTests
