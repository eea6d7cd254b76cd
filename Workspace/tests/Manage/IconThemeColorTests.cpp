/*
 * Checks how an icon's theme colour is found, first on raw samples and then on whole images. A
 * sample is a block of premultiplied RGBA pixels: those that are too transparent, too grey or too
 * dark are skipped, the others are gathered into colour bins, and the mean of the heaviest bin is
 * the answer. The image tests go through the cached entry point, which falls back to the secondary
 * label colour when no bin wins or there is no bitmap.
 */
#include "Workspace/Manage/IconThemeColor.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace IconThemeColorTests {

using Workspace::IconThemeColor;

using Pixel = std::array<std::uint8_t, 4>;

// A sample whose first pixels are `pixels` (premultiplied RGBA), the rest transparent.
IconThemeColor::Sample sampleOf(const std::vector<Pixel>& pixels) {
    // The empty braces zero the sample, so pixels that are not given have alpha 0 and carry no
    // weight. The list must not hold more pixels than the sample has room for.
    IconThemeColor::Sample sample{};
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            sample[index * 4 + channel] = pixels[index][channel];
        }
    }
    return sample;
}

// By default the image has the sample's own side length. The bytes are four to a pixel, and one
// NSImage object is made per call, which the cache tests depend on.
std::shared_ptr<NSImage> imageFilledWith(Pixel pixel, std::size_t side = IconThemeColor::sampleSide) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < side * side; ++index) {
        bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    }
    auto image = std::make_shared<const CGImage>(side, side, std::move(bytes));
    return NSImage::initWithCGImage(image, NSSize{static_cast<CGFloat>(side), static_cast<CGFloat>(side)});
}

struct Components {
    double red, green, blue;
};

Components components(const NSColor& color) {
    CGFloat red = 0, green = 0, blue = 0, alpha = 0;
    // Reads the red, green and blue parts; alpha is fetched because the call has a place for it,
    // and is then dropped.
    color.getRed(&red, &green, &blue, &alpha);
    return {red, green, blue};
}

TEST(IconThemeColor, SkipsWhatIsNotAnIconColour) {
    struct Case {
        const char* name;
        std::vector<Pixel> pixels;
        std::optional<Components> expected;
    };
    // The limits in numbers: alpha 127 / 255 is about 0.498 and 128 / 255 about 0.502, on either
    // side of one half. Brightness 30 / 255 is about 0.118 and is skipped, 39 / 255 is about 0.153
    // and counts. In the overfull case 200 / 150 is clamped to 1, while 10 / 150 stays about
    // 0.067.
    const std::vector<Case> cases = {
        {"fully transparent", {{255, 0, 0, 0}}, std::nullopt},
        {"alpha 127 is below one half", {{127, 0, 0, 127}}, std::nullopt},
        {"alpha 128 counts, unpremultiplied", {{128, 0, 0, 128}}, Components{1, 0, 0}},
        {"pure white is grey", {{255, 255, 255, 255}}, std::nullopt},
        {"grey", {{128, 128, 128, 255}}, std::nullopt},
        {"near black", {{30, 0, 0, 255}}, std::nullopt},
        {"brightness 0.15 itself counts", {{39, 0, 0, 255}}, Components{39 / 255.0, 0, 0}},
        {"pure red", {{255, 0, 0, 255}}, Components{1, 0, 0}},
        // Channels above their alpha are clamped to 1 before binning.
        {"overfull premultiplied channels", {{200, 10, 10, 150}}, Components{1, 10 / 255.0 / (150 / 255.0), 10 / 255.0 / (150 / 255.0)}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto color = IconThemeColor::dominantColor(sampleOf(testCase.pixels));
        // This has to stop the test on a mismatch, since the lines below read the expected
        // components whenever a colour was found.
        ASSERT_EQ(color.has_value(), testCase.expected.has_value());
        if (color) {
            auto found = components(*color);
            EXPECT_NEAR(found.red, testCase.expected->red, 1e-9);
            EXPECT_NEAR(found.green, testCase.expected->green, 1e-9);
            EXPECT_NEAR(found.blue, testCase.expected->blue, 1e-9);
        }
    }
}

TEST(IconThemeColor, TheHeaviestBinWinsWithItsOwnMeanAndTiesGoToTheLowerIndex) {
    // The values fit eight levels a channel, with red weighing 64 and blue 1: 7 * 64 = 448 and 7 *
    // 1 = 7.
    EXPECT_EQ(IconThemeColor::binIndex(1, 0, 0), 448u);
    EXPECT_EQ(IconThemeColor::binIndex(0, 0, 1), 7u);
    // One red and one blue pixel of equal weight: blue (bin 7) comes before red (bin 448).
    auto tie = IconThemeColor::dominantColor(sampleOf({{255, 0, 0, 255}, {0, 0, 255, 255}}));
    ASSERT_TRUE(tie);
    EXPECT_NEAR(components(*tie).blue, 1, 1e-9);
    EXPECT_NEAR(components(*tie).red, 0, 1e-9);
    // Two reds of one bin outweigh one blue; the result is their weighted mean, not the bin's centre.
    auto red = IconThemeColor::dominantColor(sampleOf({{255, 0, 0, 255}, {240, 0, 0, 255}, {0, 0, 255, 255}}));
    ASSERT_TRUE(red);
    // Both reds are opaque and weigh the same, so the mean is 247.5 / 255, about 0.971. Blue stays
    // 0 because the losing bin adds nothing.
    EXPECT_NEAR(components(*red).red, (255 + 240) / 2.0 / 255, 1e-9);
    EXPECT_NEAR(components(*red).blue, 0, 1e-9);
}

TEST(IconThemeColor, AnswersAreKeptPerImageObject) {
    auto red = imageFilledWith({255, 0, 0, 255});
    auto color = IconThemeColor::themeColor(red);
    EXPECT_NEAR(components(color).red, 1, 1e-6);
    EXPECT_TRUE(IconThemeColor::hasCachedColor(red));
    // An equal but distinct image is computed afresh.
    auto otherRed = imageFilledWith({255, 0, 0, 255});
    // The pixels are the same, so a cache that went by content would already answer yes here.
    EXPECT_FALSE(IconThemeColor::hasCachedColor(otherRed));

    // Grey gives the secondary label colour, and that answer is kept too.
    auto grey = imageFilledWith({128, 128, 128, 255});
    EXPECT_EQ(IconThemeColor::themeColor(grey), SwiftUI::Color::secondary().nsColor());
    // An image that was read but gave no colour is still remembered, so its pixels need not be
    // gone through again.
    EXPECT_TRUE(IconThemeColor::hasCachedColor(grey));
}

TEST(IconThemeColor, AnImageWithoutABitmapIsNotKept) {
    auto empty = NSImage::initWithSize(NSSize{32, 32});
    EXPECT_EQ(IconThemeColor::themeColor(empty), SwiftUI::Color::secondary().nsColor());
    // The fallback colour is returned but not stored, so a later call for this image asks for its
    // bitmap again.
    EXPECT_FALSE(IconThemeColor::hasCachedColor(empty));
    // A null image is allowed and gives the same fallback.
    EXPECT_EQ(IconThemeColor::themeColor(nullptr), SwiftUI::Color::secondary().nsColor());
}

} // namespace IconThemeColorTests
