#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

namespace CGBitmapContextTests {

using TestImages::RGBA;

namespace {

constexpr CGBitmapInfo bgra = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
constexpr CGBitmapInfo rgba = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;

CGContextRef context(std::size_t width, std::size_t height, CGBitmapInfo layout = bgra) {
    return CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateWithName(kCGColorSpaceSRGB), layout);
}

// A different colour in each corner pixel, rows top first.
CGImageRef corners() {
    return TestImages::makeImage(2, 2, [](std::size_t x, std::size_t y) {
        const RGBA colors[2][2] = {{TestImages::red, TestImages::green}, {TestImages::blue, TestImages::white}};
        return colors[y][x];
    });
}

} // namespace

TEST(CGImage, CreateRefusesDescriptionsThatDoNotFit) {
    auto space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    auto bytes = CGDataProviderCreateWithCFData(std::vector<std::uint8_t>(64));
    struct Case {
        const char* what;
        std::size_t width, height, bitsPerComponent, bitsPerPixel, bytesPerRow;
        CGColorSpaceRef space;
        CGBitmapInfo info;
        bool made;
    };
    const Case cases[] = {
        {"fits", 4, 4, 8, 32, 16, space, rgba, true},
        {"24-bit without alpha", 4, 4, 8, 24, 12, space, kCGImageAlphaNone, true},
        {"zero width", 0, 4, 8, 32, 16, space, rgba, false},
        {"16-bit components", 2, 2, 16, 64, 16, space, rgba, false},
        {"24-bit with alpha", 4, 4, 8, 24, 12, space, kCGImageAlphaLast, false},
        {"32-bit without alpha", 4, 4, 8, 32, 16, space, kCGImageAlphaNone, false},
        {"rows too short", 4, 4, 8, 32, 12, space, rgba, false},
        {"too few bytes", 4, 5, 8, 32, 16, space, rgba, false},
        {"no colour space", 4, 4, 8, 32, 16, nullptr, rgba, false},
        {"16-bit byte order", 4, 4, 8, 32, 16, space, kCGImageAlphaLast | kCGBitmapByteOrder16Little, false},
    };
    for (const auto& test : cases) {
        auto image = CGImageCreate(test.width, test.height, test.bitsPerComponent, test.bitsPerPixel, test.bytesPerRow,
                                   test.space, test.info, bytes, nullptr, true, kCGRenderingIntentDefault);
        EXPECT_EQ(image != nullptr, test.made) << test.what;
    }
}

TEST(CGImage, CroppingKeepsTheLayoutAndClipsToTheImage) {
    auto image = TestImages::makeImage(4, 3, [](std::size_t x, std::size_t y) {
        return RGBA{static_cast<int>(x * 10), static_cast<int>(y * 10), 0, 255};
    });
    auto part = CGImageCreateWithImageInRect(image, CGRectMake(2.5, 1, 10, 1.2));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 2u);  // whole pixels from 2 to 4, clipped at the right edge
    EXPECT_EQ(part->height(), 2u); // 1 to 2.2 made whole: rows 1 and 2
    EXPECT_EQ(part->bitmapInfo(), image->bitmapInfo());
    EXPECT_EQ(TestImages::pixelAt(part, 0, 0), (RGBA{20, 10, 0, 255}));
    EXPECT_EQ(TestImages::pixelAt(part, 1, 1), (RGBA{30, 20, 0, 255}));
    EXPECT_EQ(CGImageCreateWithImageInRect(image, CGRectMake(10, 10, 2, 2)), nullptr);
    EXPECT_EQ(CGImageCreateWithImageInRect(std::make_shared<const CGImage>(4, 4), CGRectMake(0, 0, 2, 2)), nullptr);
}

TEST(CGBitmapContext, DrawsAnImageUprightInEitherByteOrder) {
    for (CGBitmapInfo layout : {bgra, rgba}) {
        auto target = context(2, 2, layout);
        ASSERT_TRUE(target);
        CGContextDrawImage(target, CGRectMake(0, 0, 2, 2), corners());
        auto drawn = CGBitmapContextCreateImage(target);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->bitmapInfo(), layout);
        EXPECT_EQ(TestImages::pixelAt(drawn, 0, 0), TestImages::red) << layout;
        EXPECT_EQ(TestImages::pixelAt(drawn, 1, 0), TestImages::green) << layout;
        EXPECT_EQ(TestImages::pixelAt(drawn, 0, 1), TestImages::blue) << layout;
        EXPECT_EQ(TestImages::pixelAt(drawn, 1, 1), TestImages::white) << layout;
    }
}

TEST(CGBitmapContext, RefusesLayoutsAndSizesItCannotDraw) {
    auto space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 0, 4, 8, 0, space, bgra), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 4, 4, 8, 0, nullptr, bgra), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 4, 4, 8, 0, space, kCGImageAlphaLast), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 4, 4, 8, 0, space, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 4, 4, 8, 8, space, bgra), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 1u << 20, 1u << 20, 8, 0, space, bgra), nullptr);
    std::uint8_t buffer[64];
    EXPECT_EQ(CGBitmapContextCreate(buffer, 4, 4, 8, 16, space, bgra), nullptr);

    auto made = CGBitmapContextCreate(nullptr, 5, 2, 8, 0, space, bgra);
    ASSERT_TRUE(made);
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(made), 32u); // 20 bytes padded to 16
    auto image = CGBitmapContextCreateImage(made);
    EXPECT_EQ(TestImages::pixelAt(image, 4, 1), TestImages::clear);
}

TEST(CGBitmapContext, TransformsApplyBeforeTheCurrentOne) {
    // Scale to pixels, then turn the unit square a quarter clockwise: the image's top row ends on the right.
    auto target = context(2, 2);
    CGContextScaleCTM(target, 2, 2);
    CGContextConcatCTM(target, CGAffineTransformMake(0, -1, 1, 0, 0, 1));
    EXPECT_EQ(CGContextGetCTM(target), CGAffineTransformMake(0, -2, 2, 0, 0, 2));
    CGContextSetBlendMode(target, kCGBlendModeCopy);
    CGContextDrawImage(target, CGRectMake(0, 0, 1, 1), corners());
    auto drawn = CGBitmapContextCreateImage(target);
    EXPECT_EQ(TestImages::pixelAt(drawn, 0, 0), TestImages::blue);
    EXPECT_EQ(TestImages::pixelAt(drawn, 1, 0), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(drawn, 0, 1), TestImages::white);
    EXPECT_EQ(TestImages::pixelAt(drawn, 1, 1), TestImages::green);
}

TEST(CGBitmapContext, ClipsToThePathAndRestoresTheState) {
    auto target = context(10, 10);
    CGContextSaveGState(target);
    CGContextBeginPath(target);
    CGContextAddRect(target, CGRectMake(0, 0, 5, 10)); // the left half
    CGContextClip(target);
    CGContextSetRGBFillColor(target, 1, 0, 0, 1);
    CGContextFillRect(target, CGRectMake(0, 0, 10, 10));
    CGContextRestoreGState(target);
    CGContextSetRGBFillColor(target, 0, 0, 1, 1);
    CGContextFillRect(target, CGRectMake(0, 0, 10, 2)); // the bottom rows, unclipped
    auto drawn = CGBitmapContextCreateImage(target);
    EXPECT_EQ(TestImages::pixelAt(drawn, 2, 0), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(drawn, 7, 0), TestImages::clear);
    EXPECT_EQ(TestImages::pixelAt(drawn, 2, 9), TestImages::blue);
    EXPECT_EQ(TestImages::pixelAt(drawn, 7, 9), TestImages::blue);
}

TEST(CGBitmapContext, ArcsRoundACornerThroughTheTangentPoints) {
    // A quarter circle of radius 10 at the top-right corner of a 10 × 10 square, filled.
    auto target = context(10, 10);
    CGContextMoveToPoint(target, 0, 10);
    CGContextAddArcToPoint(target, 10, 10, 10, 0, 10);
    CGContextAddLineToPoint(target, 10, 0);
    CGContextAddLineToPoint(target, 0, 0);
    CGContextClosePath(target);
    CGContextSetRGBFillColor(target, 1, 1, 1, 1);
    CGContextFillPath(target);
    auto drawn = CGBitmapContextCreateImage(target);
    EXPECT_EQ(TestImages::pixelAt(drawn, 0, 9), TestImages::white);   // bottom left: inside
    EXPECT_EQ(TestImages::pixelAt(drawn, 9, 0), TestImages::clear);   // top right: outside the arc
    EXPECT_EQ(TestImages::pixelAt(drawn, 5, 5), TestImages::white);   // near the centre of the circle's quarter
    EXPECT_EQ(TestImages::pixelAt(drawn, 1, 1), TestImages::white);   // just inside the arc
    // Crossed by the arc: partly covered, smoothly.
    auto edge = TestImages::pixelAt(drawn, 1, 0);
    EXPECT_GT(edge.a, 0);
    EXPECT_LT(edge.a, 255);
}

TEST(CGBitmapContext, HighQualityReductionAveragesInsteadOfSkipping) {
    auto stripes = TestImages::makeImage(64, 64, [](std::size_t x, std::size_t) {
        return x % 2 ? TestImages::white : TestImages::black;
    });
    auto target = context(8, 8);
    CGContextSetInterpolationQuality(target, kCGInterpolationHigh);
    CGContextDrawImage(target, CGRectMake(0, 0, 8, 8), stripes);
    auto pixel = TestImages::pixelAt(CGBitmapContextCreateImage(target), 4, 4);
    EXPECT_TRUE(pixel.near(RGBA{128, 128, 128, 255}, 8)) << pixel;
}

} // namespace CGBitmapContextTests
