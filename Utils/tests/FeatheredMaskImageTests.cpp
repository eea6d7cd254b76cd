#include "Utils/Images/FeatheredMaskImage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace FeatheredMaskImageTests {

// Alpha of the pixel at (x, y), y counted from the bottom edge as the drawing's space does.
int alphaAt(const CGImage& image, std::size_t x, std::size_t yFromBottom) {
    auto row = image.height() - 1 - yFromBottom;
    return image.pixels()[row * image.bytesPerRow() + x * 4 + 3];
}

int smoothstepAlpha(double fraction) { return static_cast<int>(std::lround(255 * (1 - (3 - 2 * fraction) * fraction * fraction))); }

TEST(FeatheredMaskImage, TheMaskOfA300By200ViewAtScale2) {
    auto mask = Utils::makeFeatheredMaskImage(300, 200, 2, 24, 16);
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->width(), 600u);
    ASSERT_EQ(mask->height(), 400u);
    // Opaque inside the inset rectangle, corners included up to the radius.
    for (auto [x, y] : {std::pair{300, 200}, {48, 200}, {551, 200}, {300, 48}, {300, 351}, {100, 100}, {499, 299}}) {
        EXPECT_EQ(alphaAt(*mask, x, y), 255) << x << "," << y;
    }
    // The side band falls by smoothstep from the inset edge (pixel 48) to the border.
    for (int step : {4, 12, 24, 36, 44}) {
        double fraction = (step + 0.5) / 48.0;
        int expected = smoothstepAlpha(fraction);
        EXPECT_NEAR(alphaAt(*mask, 300, 47 - step), expected, 4) << "bottom " << step;
        EXPECT_NEAR(alphaAt(*mask, 552 + step, 200), expected, 4) << "right " << step;
    }
    // The corner feather is radial around the corner's centre: alpha depends on the distance alone.
    double centre = 48 + 32;
    for (double angle : {0.3, 0.8, 1.2}) {
        double distance = 32 + 24;
        auto x = static_cast<std::size_t>(centre - distance * std::cos(angle));
        auto y = static_cast<std::size_t>(centre - distance * std::sin(angle));
        EXPECT_NEAR(alphaAt(*mask, x, y), smoothstepAlpha(0.5), 16) << angle;
    }
    // The outermost ring is clear everywhere.
    for (std::size_t i = 0; i < 600; ++i) {
        ASSERT_EQ(alphaAt(*mask, i, 0), 0);
        ASSERT_EQ(alphaAt(*mask, i, 399), 0);
    }
    for (std::size_t i = 0; i < 400; ++i) {
        ASSERT_EQ(alphaAt(*mask, 0, i), 0);
        ASSERT_EQ(alphaAt(*mask, 599, i), 0);
    }
    // Without antialiasing the alpha never rises going outwards.
    for (std::size_t x = 300; x + 1 < 600; ++x) {
        ASSERT_GE(alphaAt(*mask, x, 200), alphaAt(*mask, x + 1, 200)) << x;
    }
}

TEST(FeatheredMaskImage, TheCornerRadiusIsLimitedAndNeverNegative) {
    // A 100 × 60 view with feather 10: the inset rectangle is 80 × 40, so the radius is at most 20.
    auto huge = Utils::makeFeatheredMaskImage(100, 60, 1, 10, 500);
    auto limited = Utils::makeFeatheredMaskImage(100, 60, 1, 10, 20);
    ASSERT_TRUE(huge && limited);
    EXPECT_EQ(huge->pixels(), limited->pixels());
    auto negative = Utils::makeFeatheredMaskImage(100, 60, 1, 10, -5);
    auto square = Utils::makeFeatheredMaskImage(100, 60, 1, 10, 0);
    ASSERT_TRUE(negative && square);
    EXPECT_EQ(negative->pixels(), square->pixels());
    // Square corners: the inset rectangle's corner pixel is opaque; rounded ones are not.
    EXPECT_EQ(alphaAt(*square, 10, 10), 255);
    EXPECT_LT(alphaAt(*limited, 10, 10), 255);
}

TEST(FeatheredMaskImage, APixelSizeThatDoesNotFitGivesNoMask) {
    EXPECT_FALSE(Utils::makeFeatheredMaskImage(std::nan(""), 10, 1, 1, 0));
    EXPECT_FALSE(Utils::makeFeatheredMaskImage(1e300, 10, 1e10, 1, 0));
    EXPECT_FALSE(Utils::makeFeatheredMaskImage(10, INFINITY, 1, 1, 0));
}

} // namespace FeatheredMaskImageTests
