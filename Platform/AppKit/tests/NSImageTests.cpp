/*
 * Makes bitmaps and images, draws one into the other and asks images for pixels at a given size.
 * Sizes in points and sizes in pixels are kept apart throughout: an image of 2 × 2 points here
 * holds 4 × 4 pixels. Drawing goes to the current graphics context, which is shared state, so a
 * test that sets one saves the state first and restores it afterwards. Arguments that can't be met
 * give null.
 */
#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/AppKit/NSGraphicsContext.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

namespace NSImageTests {

TEST(NSBitmapImageRep, MakesOnlyEightBitRGBBitmapsOfItsOwn) {
    auto made = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 3, 2, 8, 4, true, false, NSDeviceRGBColorSpace, 0, 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), CGSizeMake(3, 2));
    EXPECT_EQ(made->bitsPerPixel(), 32);
    // Three pixels of four bytes need 12, and a row may be padded beyond that.
    EXPECT_GE(made->bytesPerRow(), 12);
    // The last pixel of the 3 × 2 bitmap: a new bitmap starts out fully transparent.
    EXPECT_EQ(TestImages::pixelAt(made->CGImage(), 2, 1), TestImages::clear);

    // The array counts as given planes although its only entry is null, because the pointer to the
    // array is not.
    unsigned char* planes[1] = {nullptr};
    struct Case {
        const char* what;
        std::int64_t wide, high, bits, samples;
        bool alpha, planar;
        const char* space;
        unsigned char** planes;
    };
    // Each row departs from the accepted call above in one argument, so a refusal can be pinned on
    // it. The last asks for 2^40 pixels of four bytes, 2^42 bytes a row: that still fits in 64
    // bits, so an overflow check alone would not refuse it.
    const Case refused[] = {
        {"no width", 0, 2, 8, 4, true, false, NSDeviceRGBColorSpace, nullptr},
        {"negative height", 3, -1, 8, 4, true, false, NSDeviceRGBColorSpace, nullptr},
        {"16 bits", 3, 2, 16, 4, true, false, NSDeviceRGBColorSpace, nullptr},
        {"samples without alpha", 3, 2, 8, 4, false, false, NSDeviceRGBColorSpace, nullptr},
        {"planar", 3, 2, 8, 4, true, true, NSDeviceRGBColorSpace, nullptr},
        {"grey", 3, 2, 8, 4, true, false, "NSDeviceWhiteColorSpace", nullptr},
        {"given planes", 3, 2, 8, 4, true, false, NSDeviceRGBColorSpace, planes},
        {"too large", std::int64_t{1} << 40, 2, 8, 4, true, false, NSDeviceRGBColorSpace, nullptr},
    };
    for (const auto& test : refused) {
        EXPECT_EQ(NSBitmapImageRep::initWithBitmapDataPlanes(test.planes, test.wide, test.high, test.bits,
                                                             test.samples, test.alpha, test.planar, test.space, 0, 0),
                  nullptr)
            << test.what;
    }
}

TEST(NSImage, DrawsThePartAskedForIntoTheCurrentContext) {
    // Four 2 × 2 quadrants; the image is 2 × 2 points, so one point is two pixels.
    auto pixels = TestImages::makeImage(4, 4, [](std::size_t x, std::size_t y) {
        // Pixel rows count from the top, so this is the upper half, with green at the right.
        if (y < 2) {
            return x < 2 ? TestImages::red : TestImages::green;
        }
        return x < 2 ? TestImages::blue : TestImages::white;
    });
    auto image = NSImage::initWithCGImage(pixels, CGSizeMake(2, 2));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(2, 2));
    EXPECT_EQ(image->representations().size(), 1u);

    auto bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, 2, 2, 8, 4, true, false, NSDeviceRGBColorSpace, 0, 0);
    // Without this pair of calls the bitmap's context would stay current, and the later draw
    // without a context would land in it.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap));
    // The top-right point of the image (points count from the bottom left).
    image->drawInRect(CGRectMake(0, 0, 2, 2), CGRectMake(1, 1, 1, 1), NSCompositingOperation::copy, 1, false, {});
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);

    auto drawn = bitmap->CGImage();
    // One source point, two by two green pixels, is stretched over the whole bitmap, so opposite
    // corners are both green. Counting the source from the top would have picked the white
    // quadrant.
    EXPECT_EQ(TestImages::pixelAt(drawn, 0, 0), TestImages::green);
    EXPECT_EQ(TestImages::pixelAt(drawn, 1, 1), TestImages::green);

    // Without a current context nothing is drawn and nothing fails.
    image->drawInRect(CGRectMake(0, 0, 2, 2), CGRectZero, NSCompositingOperation::copy, 1, false, {});
    EXPECT_EQ(NSImage::initWithCGImage(nullptr, CGSizeZero), nullptr);
}

TEST(NSImage, MakesAPixelImageForAProposedRectangle) {
    auto pixels = TestImages::makeImage(4, 4, [](std::size_t x, std::size_t) {
        return x < 2 ? TestImages::red : TestImages::blue;
    });
    auto image = NSImage::initWithCGImage(pixels, CGSizeMake(2, 2));
    // At its own pixel size the representation's pixels come back as they are.
    NSRect same = CGRectMake(0, 0, 4, 4);
    EXPECT_EQ(image->CGImageForProposedRect(&same, nullptr, {}), pixels);

    // Each resulting pixel covers a 2 × 2 block of a single colour, so scaling down by half can't
    // mix red and blue.
    NSRect smaller = CGRectMake(0, 0, 2, 2);
    auto drawn = image->CGImageForProposedRect(&smaller, nullptr, {});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width(), 2u);
    EXPECT_EQ(TestImages::pixelAt(drawn, 0, 1), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(drawn, 1, 0), TestImages::blue);
    // Without a rectangle, the image's size in points.
    EXPECT_EQ(image->CGImageForProposedRect(nullptr, nullptr, {})->width(), 2u);

    // Half a pixel of width leaves no whole pixel to draw, so the result is null, whatever the
    // height.
    NSRect tiny = CGRectMake(0, 0, 0.5, 4);
    EXPECT_FALSE(image->CGImageForProposedRect(&tiny, nullptr, {}));
    // An image made from a size alone has no representation to take pixels from.
    EXPECT_FALSE(NSImage::initWithSize(CGSizeMake(4, 4))->CGImageForProposedRect(&same, nullptr, {}));

    // A copy has a size of its own and the same pixels.
    auto copy = image->copy();
    copy->setSize(CGSizeMake(8, 8));
    EXPECT_EQ(image->size(), CGSizeMake(2, 2));
    // Setting the size changes the points only, from 2 to 8 a side, and leaves the representations
    // as they were.
    EXPECT_EQ(copy->representations(), image->representations());
}

} // namespace NSImageTests
