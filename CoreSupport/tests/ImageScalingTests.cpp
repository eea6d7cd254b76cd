#include "CoreSupport/Images/CGImage+Rescaled.hpp"
#include "CoreSupport/Images/CGSize+AspectFit.hpp"
#include "CoreSupport/Images/NSImage+Resized.hpp"
#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ImageScalingTests {

using TestImages::RGBA;

namespace {

constexpr CGBitmapInfo canonical = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Left half red, right half blue, in the canonical layout.
CGImageRef canonicalHalves(std::size_t width, std::size_t height, const char* space = kCGColorSpaceSRGB) {
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateWithName(space), canonical);
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, width / 2.0, height));
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, CGRectMake(width / 2.0, 0, width / 2.0, height));
    return CGBitmapContextCreateImage(context);
}

// The same pixels, three bytes each.
CGImageRef rgbHalves(std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            bytes.insert(bytes.end(), {std::uint8_t(x < width / 2 ? 255 : 0), 0, std::uint8_t(x < width / 2 ? 0 : 255)});
        }
    }
    return CGImageCreate(width, height, 8, 24, width * 3, CGColorSpaceCreateWithName(kCGColorSpaceSRGB),
                         kCGImageAlphaNone, CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, true,
                         kCGRenderingIntentDefault);
}

void expectHalves(const CGImageRef& image) {
    auto width = image->width();
    auto height = image->height();
    EXPECT_EQ(TestImages::pixelAt(image, 0, 0), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(image, width / 2 - 2, height - 1), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(image, width / 2 + 1, 0), TestImages::blue);
    EXPECT_EQ(TestImages::pixelAt(image, width - 1, height - 1), TestImages::blue);
}

} // namespace

TEST(CGImageRescaled, LeavesACanonicalImageThatFitsAsItIs) {
    auto image = canonicalHalves(100, 50);
    EXPECT_EQ(CoreSupport::rescaled(image, 200, 100), image);
    EXPECT_EQ(CoreSupport::rescaled(image, 100.7, 50.2), image);

    // The same pixels in a 24-bit layout are converted and enlarged to exactly the size asked for.
    auto converted = CoreSupport::rescaled(rgbHalves(100, 50), 200, 100);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->width(), 200u);
    EXPECT_EQ(converted->height(), 100u);
    EXPECT_EQ(converted->bitmapInfo(), canonical);
    EXPECT_EQ(converted->bitsPerPixel(), 32u);
    EXPECT_EQ(CGColorSpaceCopyName(converted->colorSpace()), std::optional<std::string>(kCGColorSpaceSRGB));
    expectHalves(converted);
}

TEST(CGImageRescaled, ScalesToTheExactSizeInTheSourcesGamut) {
    auto reduced = CoreSupport::rescaled(canonicalHalves(100, 50, kCGColorSpaceDisplayP3), 40, 20);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->width(), 40u);
    EXPECT_EQ(reduced->height(), 20u);
    EXPECT_EQ(CGColorSpaceCopyName(reduced->colorSpace()), std::optional<std::string>(kCGColorSpaceDisplayP3));
    expectHalves(reduced);

    // A canonical image in another space is not taken as it is; a device-space image becomes sRGB.
    auto device = CGBitmapContextCreateImage(
        CGBitmapContextCreate(nullptr, 10, 10, 8, 0, CGColorSpaceCreateDeviceRGB(), canonical));
    auto converted = CoreSupport::rescaled(device, 10, 10);
    ASSERT_TRUE(converted);
    EXPECT_NE(converted, device);
    EXPECT_EQ(CGColorSpaceCopyName(converted->colorSpace()), std::optional<std::string>(kCGColorSpaceSRGB));
    // Wider than asked in one direction only: scaled, not returned.
    auto narrower = CoreSupport::rescaled(canonicalHalves(100, 50), 50, 100);
    ASSERT_TRUE(narrower);
    EXPECT_EQ(narrower->width(), 50u);
    EXPECT_EQ(narrower->height(), 100u);
}

TEST(CGImageRescaled, GivesNothingForSizesThatAreNotWholePixels) {
    auto image = rgbHalves(10, 10);
    const double sizes[][2] = {{0.9, 10}, {10, 0.5}, {-5, 10}, {notANumber, 10}, {10, infinity}, {0x1p63, 10}};
    for (const auto& size : sizes) {
        EXPECT_EQ(CoreSupport::rescaled(image, size[0], size[1]), nullptr) << size[0] << " x " << size[1];
    }
    EXPECT_EQ(CoreSupport::rescaled(nullptr, 10, 10), nullptr);
    // Far too many pixels to allocate: nothing, not a crash.
    EXPECT_EQ(CoreSupport::rescaled(image, 1e12, 1e12), nullptr);
}

TEST(CGImageRescaled, DrawsAnImageWithoutReadablePixels) {
    // A capture that carries its size only cannot be converted; it is drawn instead, leaving it transparent.
    auto capture = std::make_shared<const CGImage>(300, 200);
    auto result = CoreSupport::rescaled(capture, 30, 20);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width(), 30u);
    EXPECT_EQ(result->bitmapInfo(), canonical);
    EXPECT_EQ(TestImages::pixelAt(result, 15, 10), TestImages::clear);
}

TEST(CGSizeAspectFit, FitsWithoutEnlarging) {
    struct Case {
        CGSize maximum;
        CGSize source;
        CGSize expected;
    };
    const Case cases[] = {
        {{100, 100}, {400, 200}, {100, 50}},
        {{100, 100}, {50, 50}, {50, 50}},
        {{0.001, 0.001}, {400, 200}, {1, 1}},
        {{100, 100}, {0, 200}, {0, 0}},
        {{100, 100}, {400, -1}, {0, 0}},
        {{100, 100}, {notANumber, 200}, {0, 0}},
        {{infinity, 100}, {400, 200}, {200, 100}},
        {{notANumber, 50}, {400, 200}, {100, 50}},
        {{-10, 100}, {400, 200}, {0, 0}},
        {{100, 100}, {3000, 10}, {100, 1}},
    };
    for (const auto& test : cases) {
        auto fitted = CoreSupport::aspectFitWithinSource(test.maximum, test.source);
        EXPECT_EQ(fitted, test.expected) << test.maximum.width << "x" << test.maximum.height << " for "
                                         << test.source.width << "x" << test.source.height << " gave "
                                         << fitted.width << "x" << fitted.height;
    }
}

TEST(CGSizeAspectFit, AspectRatios) {
    EXPECT_EQ(CoreSupport::aspectRatio({16, 9}), 16.0 / 9.0);
    EXPECT_EQ(CoreSupport::aspectRatio({16, 0}), 0);
    EXPECT_TRUE(CoreSupport::hasSameAspectRatio({1920, 1080}, {1280, 720}, 0));
    EXPECT_TRUE(CoreSupport::hasSameAspectRatio({1920, 1080}, {1280, 722}, 0.01));
    EXPECT_FALSE(CoreSupport::hasSameAspectRatio({1920, 1080}, {1280, 800}, 0.01));
}

TEST(NSImageResized, RedrawsIntoOneBitmapOfThePixelSize) {
    auto source = NSImage::initWithCGImage(TestImages::solidImage(64, 64, TestImages::red), CGSizeMake(64, 64));
    auto icon = CoreSupport::resized(source, CGSizeMake(16, 16), 2);
    ASSERT_NE(icon, source);
    EXPECT_EQ(icon->size(), CGSizeMake(32, 32));
    auto representations = icon->representations();
    ASSERT_EQ(representations.size(), 1u);
    EXPECT_EQ(representations[0]->pixelsWide(), 32);
    EXPECT_EQ(representations[0]->pixelsHigh(), 32);
    EXPECT_EQ(representations[0]->size(), CGSizeMake(32, 32));
    auto pixels = representations[0]->CGImage();
    EXPECT_EQ(TestImages::pixelAt(pixels, 0, 0), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(pixels, 31, 31), TestImages::red);
}

TEST(NSImageResized, GivesTheImageBackWhenNoBitmapCanBeMade) {
    auto source = NSImage::initWithCGImage(TestImages::solidImage(4, 4, TestImages::red), CGSizeZero);
    struct Case {
        CGSize size;
        double scale;
    };
    const Case cases[] = {{{16, 16}, notANumber}, {{infinity, 16}, 1}, {{1e300, 16}, 1}, {{0.4, 16}, 2}, {{16, -4}, 1}};
    for (const auto& test : cases) {
        EXPECT_EQ(CoreSupport::resized(source, test.size, test.scale), source)
            << test.size.width << "x" << test.size.height << " @" << test.scale;
    }
}

} // namespace ImageScalingTests
