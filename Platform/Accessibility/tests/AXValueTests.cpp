#include "Platform/Accessibility/Types/AXValue.hpp"

#include <gtest/gtest.h>

namespace AXValueTests {

TEST(AXValue, HoldsOneValueOfItsOwnType) {
    CGRect rect = CGRectMake(1, 2, 3, 4);
    auto container = AXValueCreate(kAXValueCGRectType, &rect);
    ASSERT_TRUE(container);
    EXPECT_EQ(AXValueGetType(container), kAXValueCGRectType);
    CGRect out{};
    EXPECT_TRUE(AXValueGetValue(container, kAXValueCGRectType, &out));
    EXPECT_EQ(out, rect);
    CGPoint point{};
    EXPECT_FALSE(AXValueGetValue(container, kAXValueCGPointType, &point));

    auto illegal = AXValueCreate(kAXValueIllegalType, nullptr);
    ASSERT_TRUE(illegal);
    EXPECT_EQ(AXValueGetType(illegal), kAXValueIllegalType);
    EXPECT_FALSE(AXValueGetValue(illegal, kAXValueIllegalType, &point));
    EXPECT_FALSE(AXValueCreate(static_cast<AXValueType>(9), &point));
}

} // namespace AXValueTests
