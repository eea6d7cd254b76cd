/*
 * Exercises shrinking, reading, writing and corner-clipping of images, mostly by looking at single
 * pixels of small generated pictures. The file-based tests share one fixture, which gives each
 * test its own folder and writes images into it with a chosen type and orientation; the code under
 * test then reads them back through an image source. The size arithmetic and the corner clipping
 * need no files and are tested directly. Pictures whose halves or pixels differ in colour make a
 * wrong turn, mirroring or swapped axis show up as a wrong colour.
 */
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/ImageIO/ImageIO.hpp"
#include "Platform/TestSupport/TestImages.hpp"
#include "Utils/Images/CGImage+PNG.hpp"
#include "Utils/Images/CGImage+RoundedCorners.hpp"
#include "Utils/Images/CGImageSource+Downsampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace ImageFileTests {

using TestImages::RGBA;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The test suites below reach this class through aliases, because TEST_F takes the suite's name
// from the fixture's name. Each alias therefore gives its tests a suite of their own over the same
// helpers.
class ImageFolder : public ::testing::Test {
protected:
    Foundation::URL file(const std::string& name) const { return folder.appendingPathComponent(name); }

    // Writes a file of the type with the orientation stated (PNG files state none).
    Foundation::URL written(const std::string& name, const CGImageRef& image, const char* type,
                            std::int64_t orientation = 1) {
        auto url = file(name);
        auto destination = CGImageDestinationCreateWithURL(url, type, 1, nullptr);
        CGImageDestinationAddImage(
            destination, image,
            CFValueCreate(CFValue(CFValue::Dictionary{{kCGImagePropertyOrientation, CFValue(orientation)}})));
        // An EXPECT is used because the ASSERT macros return without a value and so do not compile
        // in a function that returns one. After a failure the URL is still returned, and the
        // caller carries on with it.
        EXPECT_TRUE(CGImageDestinationFinalize(destination)) << name;
        return url;
    }

    // Runs once for each test object, before the test body, and the fresh UUID keeps tests from
    // seeing each other's files. DESKLOOM_TEST_ROOT must be set, since a path cannot be built from
    // the null that getenv returns otherwise.
    Foundation::URL folder = [] {
        auto path = std::filesystem::path(std::getenv("DESKLOOM_TEST_ROOT")) / Foundation::UUID().uuidString();
        std::filesystem::create_directories(path);
        return Foundation::URL::fileURLWithPath(path.string(), true);
    }();
};

// Left half red, right half blue.
CGImageRef halves(std::size_t width, std::size_t height, const char* space = kCGColorSpaceSRGB) {
    return TestImages::makeImage(
        width, height, [width](std::size_t x, std::size_t) { return x < width / 2 ? TestImages::red : TestImages::blue; },
        space);
}

// Meant for pictures that went through JPEG, which is lossy and shifts colours slightly. Pixels
// that went through PNG are compared exactly instead.
bool near(const RGBA& pixel, const RGBA& expected) { return pixel.near(expected, 24); }

} // namespace

TEST(CGImageSourceDownsampling, PlansTheUprightSizeAndTheSubsampleFactor) {
    struct Case {
        double width, height;
        std::int64_t orientation;
        CGSize maximum;
        Utils::DownsamplingPlan expected;
    };
    // The expected plan lists scale, width, height and subsample factor. The scale is the smaller
    // of the two side ratios, capped at 1: 4000 × 3000 into 400 × 400 gives min(0.1, 0.133) = 0.1,
    // hence 400 × 300. The factors fit the largest power of two, up to 8, whose product with the
    // scale is at most 1: 8 × 0.1 = 0.8 passes, and 2 × 0.5 = 1 just passes. The 3000 × 10 case
    // shows the cap, as 16 × 0.033 would still be below 1.
    const Case cases[] = {
        {4000, 3000, 1, {400, 400}, {400.0 / 4000, 400, 300, 8}},
        {1000, 500, 1, {600, 600}, {0.6, 600, 300, 1}},         // 2 × 0.6 is more than 1
        {1000, 500, 1, {500, 500}, {0.5, 500, 250, 2}},
        {100, 100, 1, {1000, 1000}, {1, 100, 100, 1}},         // never enlarged
        {3000, 10, 1, {100, 100}, {100.0 / 3000, 100, 1, 8}},  // the height floor(0.33) is raised to 1
        {4000, 3000, 6, {400, 400}, {0.1, 300, 400, 8}},       // turned a quarter: fitted as 3000 × 4000
        {4000, 3000, 3, {400, 400}, {0.1, 400, 300, 8}},
        {4000, 3000, 9, {400, 400}, {0.1, 400, 300, 8}},       // not an orientation: as stored
    };
    for (const auto& test : cases) {
        auto plan = Utils::downsamplingPlan(test.width, test.height, test.orientation, test.maximum);
        // The scale is a quotient and may differ in its last bits, so it gets a tolerance of a few
        // units in the last place; the sizes and the factor are whole numbers and must match
        // exactly.
        EXPECT_DOUBLE_EQ(plan.scale, test.expected.scale) << test.width << "x" << test.height;
        EXPECT_EQ(plan.width, test.expected.width) << test.width << "x" << test.height;
        EXPECT_EQ(plan.height, test.expected.height) << test.width << "x" << test.height;
        EXPECT_EQ(plan.subsampleFactor, test.expected.subsampleFactor) << test.width << "x" << test.height;
    }
}

using CGImageSourceDownsampledImage = ImageFolder;

TEST_F(CGImageSourceDownsampledImage, MakesASmallUprightThumbnail) {
    auto source = CGImageSourceCreateWithURL(written("halves.png", halves(400, 200), kUTTypePNG), nullptr);
    auto thumbnail = Utils::downsampledImage(source, 0, CGSizeMake(100, 100));
    ASSERT_TRUE(thumbnail);
    // The scale is min(100 / 400, 100 / 200) = 0.25, so the 400 × 200 picture becomes 100 × 50 and
    // the colours meet at x = 50.
    EXPECT_EQ(thumbnail->width(), 100u);
    EXPECT_EQ(thumbnail->height(), 50u);
    EXPECT_EQ(thumbnail->bitmapInfo(), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    EXPECT_EQ(CGColorSpaceCopyName(thumbnail->colorSpace()), std::optional<std::string>(kCGColorSpaceSRGB));
    // Both samples lie 40 pixels from the seam, where blending of the two halves during scaling
    // cannot reach, so exact colours can be expected.
    EXPECT_EQ(TestImages::pixelAt(thumbnail, 10, 25), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(thumbnail, 90, 25), TestImages::blue);

    // Stored on its side with orientation 6: turned a quarter clockwise, its left half ends on top.
    auto turned = CGImageSourceCreateWithURL(written("turned.jpg", halves(40, 20), kUTTypeJPEG, 6), nullptr);
    auto upright = Utils::downsampledImage(turned, 0, CGSizeMake(100, 100));
    ASSERT_TRUE(upright);
    // The sides swap with the quarter turn, and 20 × 40 is kept although 100 × 100 would allow
    // more, because the scale stops at 1.
    EXPECT_EQ(upright->width(), 20u);
    EXPECT_EQ(upright->height(), 40u);
    EXPECT_TRUE(near(TestImages::pixelAt(upright, 10, 5), TestImages::red)) << TestImages::pixelAt(upright, 10, 5);
    EXPECT_TRUE(near(TestImages::pixelAt(upright, 10, 35), TestImages::blue)) << TestImages::pixelAt(upright, 10, 35);

    // Mirrored (orientation 2): the left half ends on the right.
    auto mirrored = CGImageSourceCreateWithURL(written("mirrored.jpg", halves(40, 20), kUTTypeJPEG, 2), nullptr);
    auto flipped = Utils::downsampledImage(mirrored, 0, CGSizeMake(100, 100));
    // Column 5 of the upright picture comes from stored column 39 - 5 = 34, which lies in the blue
    // half.
    EXPECT_TRUE(near(TestImages::pixelAt(flipped, 5, 10), TestImages::blue)) << TestImages::pixelAt(flipped, 5, 10);
}

TEST_F(CGImageSourceDownsampledImage, KeepsTheWideGamutAndNeverEnlarges) {
    auto source = CGImageSourceCreateWithURL(
        written("p3.png", halves(64, 32, kCGColorSpaceDisplayP3), kUTTypePNG), nullptr);
    auto thumbnail = Utils::downsampledImage(source, 0, CGSizeMake(1000, 1000));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 64u);
    EXPECT_EQ(thumbnail->height(), 32u);
    // A conversion to sRGB on the way would lose the colours outside that space, so the thumbnail
    // has to stay in a wide-gamut space.
    EXPECT_TRUE(CGColorSpaceIsWideGamutRGB(thumbnail->colorSpace()));
}

TEST_F(CGImageSourceDownsampledImage, GivesNothingForBadIndexesSizesAndSources) {
    auto source = CGImageSourceCreateWithURL(written("small.png", halves(8, 8), kUTTypePNG), nullptr);
    // The file holds one image, so index 0 is the only valid one and 1 is already past the end.
    // The remaining entries keep index 0 and spoil one side of the size at a time: zero, negative,
    // infinite and NaN.
    const std::pair<std::ptrdiff_t, CGSize> refused[] = {
        {-1, {100, 100}}, {1, {100, 100}}, {0, {0, 100}}, {0, {100, -1}}, {0, {infinity, 100}},
        {0, {100, std::nan("")}},
    };
    for (const auto& [index, maximum] : refused) {
        EXPECT_EQ(Utils::downsampledImage(source, index, maximum), nullptr)
            << index << " " << maximum.width << "x" << maximum.height;
    }
    // The name claims a PNG but the content is no image. Whatever the source creation hands back
    // for it, the downsampling has to answer with null rather than throw.
    Foundation::writeFileAtomically(file("text.png").path(), "plain text", false);
    EXPECT_EQ(Utils::downsampledImage(CGImageSourceCreateWithURL(file("text.png"), nullptr), 0, CGSizeMake(10, 10)),
              nullptr);
    EXPECT_EQ(Utils::downsampledImage(nullptr, 0, CGSizeMake(10, 10)), nullptr);
}

using CGImagePNG = ImageFolder;

TEST_F(CGImagePNG, WritesAndReadsBackTheSamePixels) {
    // The diagonal is fully transparent and the other pixels are opaque, so alpha is tested along
    // with colour. Red encodes the column and green the row, up to 4 × 50 = 200 and 2 × 80 = 160,
    // so swapped or flipped axes cannot pass unnoticed.
    auto image = TestImages::makeImage(5, 3, [](std::size_t x, std::size_t y) {
        return x == y ? TestImages::clear : RGBA{static_cast<int>(x * 50), static_cast<int>(y * 80), 7, 255};
    });
    Utils::writePNG(image, file("pixels.png"));
    auto read = Utils::readPNG(file("pixels.png"));
    // These are assertions because the pixel loop below would otherwise read from a missing image
    // or outside its bounds.
    ASSERT_TRUE(read);
    ASSERT_EQ(read->width(), 5u);
    ASSERT_EQ(read->height(), 3u);
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 5; ++x) {
            EXPECT_EQ(TestImages::pixelAt(read, x, y), TestImages::pixelAt(image, x, y)) << x << "," << y;
        }
    }
}

TEST_F(CGImagePNG, ReportsEachFailureWithItsFile) {
    written("photo.png", halves(8, 8), kUTTypeJPEG); // a JPEG under a PNG name
    Foundation::writeFileAtomically(file("notes.png").path(), "plain text", false);
    // The eight bytes are the PNG signature, so the file is recognised as a PNG, but nothing
    // decodable follows. That moves the failure past the type check to the creation of the image.
    Foundation::writeFileAtomically(file("damaged.png").path(), std::string("\x89PNG\r\n\x1a\n", 8) + "x", false);
    struct Case {
        std::string name;
        Utils::CGImagePNGFileError::Case expected;
        std::optional<std::string> actualType;
    };
    // The cases stop at successive stages of reading: no source for a missing file, a wrong or
    // unknown type, then an image that cannot be decoded. The type is judged by content, so the
    // JPEG is reported as such despite its name, while plain text has no type to report.
    const Case cases[] = {
        {"photo.png", Utils::CGImagePNGFileError::Case::unsupportedType, std::string(kUTTypeJPEG)},
        {"notes.png", Utils::CGImagePNGFileError::Case::unsupportedType, std::nullopt},
        {"damaged.png", Utils::CGImagePNGFileError::Case::cannotCreateImage, std::nullopt},
        {"missing.png", Utils::CGImagePNGFileError::Case::cannotCreateSource, std::nullopt},
    };
    for (const auto& test : cases) {
        try {
            Utils::readPNG(file(test.name));
            // ADD_FAILURE records the problem and lets the loop go on to the remaining files,
            // where FAIL would leave the test.
            ADD_FAILURE() << test.name << " was read";
        } catch (const Utils::CGImagePNGFileError& error) {
            EXPECT_EQ(error.errorCase(), test.expected) << test.name;
            EXPECT_EQ(error.actualType(), test.actualType) << test.name;
            EXPECT_EQ(error.url(), file(test.name));
            EXPECT_NE(error.errorDescription().find(test.name), std::string::npos) << error.errorDescription();
        }
    }

    auto expectWriteFailure = [&](const CGImageRef& image, const Foundation::URL& url,
                                  Utils::CGImagePNGFileError::Case expected) {
        try {
            Utils::writePNG(image, url);
            ADD_FAILURE() << url.path() << " was written";
        } catch (const Utils::CGImagePNGFileError& error) {
            EXPECT_EQ(error.errorCase(), expected) << url.path();
            EXPECT_EQ(error.url(), url);
        }
    };
    // The parent folder does not exist and the writer is expected not to create it, so the failure
    // comes before any pixels are handled.
    expectWriteFailure(halves(4, 4), file("no-such-folder/out.png"),
                       Utils::CGImagePNGFileError::Case::cannotCreateDestination);
    // This image is given a size but no pixels. The destination can be created, and the error
    // appears only when the file is finalized.
    expectWriteFailure(std::make_shared<const CGImage>(4, 4), file("size-only.png"),
                       Utils::CGImagePNGFileError::Case::finalizeFailed);
}

TEST(CGImageRoundedCorners, ClipsTheChosenCornersOnly) {
    auto square = TestImages::solidImage(40, 40, TestImages::red);
    // An empty set clips nothing, yet the result is still redrawn into the RGBA layout checked
    // below, so callers get one pixel format whichever corners they choose.
    auto unclipped = Utils::roundingCorners(square, Utils::RectCorner(), 10);
    ASSERT_TRUE(unclipped);
    EXPECT_EQ(unclipped->bitmapInfo(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{39, 0}, std::pair{0, 39}, std::pair{39, 39}, std::pair{20, 20}}) {
        EXPECT_EQ(TestImages::pixelAt(unclipped, x, y), TestImages::red) << x << "," << y;
    }

    // Top is the first row of the image.
    auto topLeft = Utils::roundingCorners(square, Utils::RectCorner::topLeft, 10);
    // The centre of this pixel is (0.5, 0.5) and the arc's centre is (10, 10), a distance of about
    // 13.4, so it lies well outside the radius of 10 and must be fully clear.
    EXPECT_EQ(TestImages::pixelAt(topLeft, 0, 0), TestImages::clear);
    EXPECT_EQ(TestImages::pixelAt(topLeft, 39, 0), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(topLeft, 0, 39), TestImages::red);

    auto bottom = Utils::roundingCorners(square, Utils::RectCorner::bottom, 10);
    EXPECT_EQ(TestImages::pixelAt(bottom, 0, 0), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(bottom, 0, 39), TestImages::clear);
    EXPECT_EQ(TestImages::pixelAt(bottom, 39, 39), TestImages::clear);
}

TEST(CGImageRoundedCorners, AllCornersAtHalfTheSideLeaveADisc) {
    auto disc = Utils::roundingCorners(TestImages::solidImage(40, 40, TestImages::white), Utils::RectCorner::allCorners, 20);
    ASSERT_TRUE(disc);
    for (std::size_t y = 0; y < 40; ++y) {
        for (std::size_t x = 0; x < 40; ++x) {
            // Pixel centres well inside or well outside the circle; those on its edge are partly covered.
            double distance = std::hypot(x + 0.5 - 20, y + 0.5 - 20);
            auto pixel = TestImages::pixelAt(disc, x, y);
            // Half a pixel's diagonal is about 0.71, so a pixel whose centre is more than 1 from
            // the circle of radius 20 cannot be cut by it. Only the ring between 19 and 21 is left
            // unchecked.
            if (distance < 19) {
                EXPECT_EQ(pixel, TestImages::white) << x << "," << y;
            } else if (distance > 21) {
                EXPECT_EQ(pixel, TestImages::clear) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(Utils::roundingCorners(nullptr, Utils::RectCorner::allCorners, 4), nullptr);
}

TEST(RectCorner, NamedSetsAreUnionsOfTheFourCorners) {
    using Utils::RectCorner;
    EXPECT_EQ(RectCorner::allCorners, (RectCorner{RectCorner::bottomLeft, RectCorner::bottomRight, RectCorner::topRight,
                                                   RectCorner::topLeft}));
    EXPECT_EQ(RectCorner::top, RectCorner::topLeft | RectCorner::topRight);
    // The number itself is pinned here, so renumbering the corner bits fails this line even when
    // the unions above still hold.
    EXPECT_EQ(RectCorner::left.rawValue, 9);
    EXPECT_TRUE(RectCorner::right.contains(RectCorner::bottomRight));
    EXPECT_FALSE(RectCorner::right.contains(RectCorner::topLeft));
    EXPECT_TRUE(RectCorner().isEmpty());
}

} // namespace ImageFileTests
