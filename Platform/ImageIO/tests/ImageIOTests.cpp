/*
 * Tests image sources, destinations, metadata and the JPEG orientation helpers, mostly by writing
 * files and reading them back. The file-based tests share a fixture that gives each test its own
 * folder and wraps the one-image write and the property lookup. Generated images have known
 * colours at known places, so decoded pixels can be checked: exactly for PNG, within a tolerance
 * for the lossy formats. Damaged, missing and unsupported input is covered beside the round trips,
 * as is what a failed write leaves on disk.
 */
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/ImageIO/CGImageSource+Metadata.hpp"
#include "Platform/ImageIO/ImageIO.hpp"
#include "Platform/ImageIO/JPEGOrientation.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ImageIOTests {

using TestImages::RGBA;

namespace {

// Shared by the source and destination tests through the aliases below. GoogleTest builds a new
// object per test, so files of the same name in two tests don't collide.
class ImageFiles : public ::testing::Test {
protected:
    Foundation::URL file(const std::string& name) const { return folder.appendingPathComponent(name); }

    // Writes a file of exactly one image. False means that the destination was refused or that
    // finalizing failed, so callers assert on it before reading back.
    static bool write(const CGImageRef& image, const Foundation::URL& url, const char* type,
                      CFValue::Dictionary properties = {}) {
        auto destination = CGImageDestinationCreateWithURL(url, type, 1, nullptr);
        if (!destination) {
            return false;
        }
        CGImageDestinationAddImage(destination, image, CFValueCreate(CFValue(std::move(properties))));
        return CGImageDestinationFinalize(destination);
    }

    static const CFValue* property(const CGImageSourceRef& source, const char* key) {
        // The static keeps the dictionary alive after the return, since the caller gets a bare
        // pointer to one of its values. The next call replaces it, so use a result before asking
        // for another. A missing key and an image without properties both give null.
        static CFDictionaryRef kept;
        kept = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
        return kept ? kept->valueForKey(key) : nullptr;
    }

    // DESKLOOM_TEST_ROOT has to be set before the tests run. The random folder name keeps runs
    // apart, and nothing here removes the folder afterwards.
    Foundation::URL folder = [] {
        auto path = std::filesystem::path(std::getenv("DESKLOOM_TEST_ROOT")) / Foundation::UUID().uuidString();
        std::filesystem::create_directories(path);
        return Foundation::URL::fileURLWithPath(path.string(), true);
    }();
};

// Left half red, right half blue, with a transparent top-left pixel.
CGImageRef halves(std::size_t width, std::size_t height) {
    return TestImages::makeImage(width, height, [width](std::size_t x, std::size_t y) {
        // This one pixel makes the image need an alpha channel and shows whether transparency
        // survives a round trip.
        if (x == 0 && y == 0) {
            return TestImages::clear;
        }
        return x < width / 2 ? TestImages::red : TestImages::blue;
    });
}

// Options holding just the subsample factor, as a 64-bit integer value.
CFDictionaryRef subsample(std::int64_t factor) {
    return CFValueCreate(CFValue(CFValue::Dictionary{{kCGImageSourceSubsampleFactor, CFValue(factor)}}));
}

} // namespace

using CGImageSourceTest = ImageFiles;

// PNG is lossless, so the pixels are compared exactly.
TEST_F(CGImageSourceTest, ReadsBackAPNGWithItsPixelsSizeAndAlpha) {
    auto url = file("halves.png");
    ASSERT_TRUE(write(halves(8, 4), url, kUTTypePNG));
    auto source = CGImageSourceCreateWithURL(url, nullptr);
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetType(source), std::optional<std::string>(kUTTypePNG));
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);
    EXPECT_EQ(property(source, kCGImagePropertyPixelWidth)->int64Value(), 8);
    EXPECT_EQ(property(source, kCGImagePropertyPixelHeight)->int64Value(), 4);
    EXPECT_EQ(property(source, kCGImagePropertyHasAlpha)->boolValue(), true);
    // The file was written without an orientation, so the key must be absent rather than hold a
    // default of 1.
    EXPECT_EQ(property(source, kCGImagePropertyOrientation), nullptr);

    auto image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 8u);
    EXPECT_EQ(image->alphaInfo(), kCGImageAlphaPremultipliedLast);
    EXPECT_EQ(CGColorSpaceCopyName(image->colorSpace()), std::optional<std::string>(kCGColorSpaceSRGB));
    EXPECT_EQ(TestImages::pixelAt(image, 0, 0), TestImages::clear);
    // With a width of 8 the colours meet between x = 3 and x = 4, so these two samples would catch
    // a shift by one column.
    EXPECT_EQ(TestImages::pixelAt(image, 3, 3), TestImages::red);
    EXPECT_EQ(TestImages::pixelAt(image, 4, 0), TestImages::blue);
    // Index 1 is the first one out of range for a single image.
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 1, nullptr), nullptr);
    EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(source, 1, nullptr), nullptr);
}

TEST_F(CGImageSourceTest, KeepsTheJPEGOrientationAndTheColourSpace) {
    auto stated = file("turned.jpg");
    auto plain = file("plain.jpg");
    // A Display P3 image tests that the colour profile is written and recognised again, while the
    // plain file below covers the sRGB case.
    auto p3 = TestImages::solidImage(16, 8, TestImages::green, kCGColorSpaceDisplayP3);
    ASSERT_TRUE(write(p3, stated, kUTTypeJPEG, {{kCGImagePropertyOrientation, CFValue(std::int64_t{6})}}));
    ASSERT_TRUE(write(halves(16, 8), plain, kUTTypeJPEG));

    auto turned = CGImageSourceCreateWithURL(stated, nullptr);
    EXPECT_EQ(CGImageSourceGetType(turned), std::optional<std::string>(kUTTypeJPEG));
    EXPECT_EQ(property(turned, kCGImagePropertyOrientation)->int64Value(), 6);
    // JPEG stores no alpha, so the decoded image must report its fourth byte as skipped, as
    // checked below.
    EXPECT_EQ(property(turned, kCGImagePropertyHasAlpha)->boolValue(), false);
    auto image = CGImageSourceCreateImageAtIndex(turned, 0, nullptr);
    ASSERT_TRUE(image);
    // Stored as written: the orientation is for the reader to apply.
    EXPECT_EQ(image->width(), 16u);
    EXPECT_TRUE(CGColorSpaceIsWideGamutRGB(image->colorSpace()));
    EXPECT_EQ(image->alphaInfo(), kCGImageAlphaNoneSkipLast);

    auto unturned = CGImageSourceCreateWithURL(plain, nullptr);
    EXPECT_EQ(property(unturned, kCGImagePropertyOrientation), nullptr);
    auto decoded = CGImageSourceCreateImageAtIndex(unturned, 0, nullptr);
    EXPECT_FALSE(CGColorSpaceIsWideGamutRGB(decoded->colorSpace()));
    // JPEG is lossy, hence the tolerance of 24. The samples at x = 2 and x = 13 keep away from the
    // seam at x = 8, where the colours may bleed.
    EXPECT_TRUE(TestImages::pixelAt(decoded, 2, 4).near(TestImages::red, 24)) << TestImages::pixelAt(decoded, 2, 4);
    EXPECT_TRUE(TestImages::pixelAt(decoded, 13, 4).near(TestImages::blue, 24)) << TestImages::pixelAt(decoded, 13, 4);
}

TEST_F(CGImageSourceTest, DecodesAtTheSubsampleFactor) {
    // Both formats run through the same cases, because the resulting size must not depend on how a
    // codec reduces the image.
    for (const char* type : {kUTTypeJPEG, kUTTypePNG}) {
        auto url = file(std::string("big.") + (type == kUTTypeJPEG ? "jpg" : "png"));
        ASSERT_TRUE(write(halves(40, 20), url, type));
        auto source = CGImageSourceCreateWithURL(url, nullptr);
        struct Case {
            std::int64_t factor;
            std::size_t width;
            std::size_t height;
        };
        // Sizes round up; a factor other than 2, 4 or 8 is ignored.
        for (auto test : {Case{2, 20, 10}, Case{4, 10, 5}, Case{8, 5, 3}, Case{3, 40, 20}, Case{1, 40, 20}}) {
            // Factor 8 is the case that shows the rounding: 40 by 20 becomes 5 by 2.5, stored as 5
            // by 3. Factors 3 and 1 give the full 40 by 20.
            auto image = CGImageSourceCreateImageAtIndex(source, 0, subsample(test.factor));
            ASSERT_TRUE(image) << type << " " << test.factor;
            EXPECT_EQ(image->width(), test.width) << type << " " << test.factor;
            EXPECT_EQ(image->height(), test.height) << type << " " << test.factor;
        }
    }
}

TEST_F(CGImageSourceTest, ContentOfNoKnownFormatHasNoTypeAndNoImages) {
    // The name claims a PNG but the content is text, so this shows that the type comes from the
    // bytes and not from the extension.
    auto text = file("notes.png");
    Foundation::writeFileAtomically(text.path(), "not an image at all", false);
    auto damaged = file("damaged.png");
    // A genuine PNG signature followed by junk: the type is recognised although no image can be
    // decoded.
    Foundation::writeFileAtomically(damaged.path(), std::string("\x89PNG\r\n\x1a\n", 8) + "garbage", false);

    auto source = CGImageSourceCreateWithURL(text, nullptr);
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetType(source), std::nullopt);
    EXPECT_EQ(CGImageSourceGetCount(source), 0u);
    EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr), nullptr);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0, nullptr), nullptr);

    auto broken = CGImageSourceCreateWithURL(damaged, nullptr);
    EXPECT_EQ(CGImageSourceGetType(broken), std::optional<std::string>(kUTTypePNG));
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(broken, 0, nullptr), nullptr);

    // A file that cannot be read gives no source at all, unlike the unreadable content above. The
    // same goes for a URL that isn't a file URL.
    EXPECT_EQ(CGImageSourceCreateWithURL(file("missing.png"), nullptr), nullptr);
    EXPECT_EQ(CGImageSourceCreateWithURL(*Foundation::URL::string("https://example.com/a.png"), nullptr), nullptr);
}

// A HEIC of three solid images (red, green, blue), the second primary and tagged, the third of another size.
TEST_F(CGImageSourceTest, ReadsEveryImageOfAHEICWithThePrimaryAndItsTags) {
    auto url = file("three.heic");
    // Room is declared for three images while four are added below, to check that the extra one is
    // dropped.
    auto destination = CGImageDestinationCreateWithURL(url, kUTTypeHEIC, 3, nullptr);
    ASSERT_TRUE(destination);
    auto tags = CGImageMetadataCreateMutable();
    // The prefix must be registered before a tag can use it.
    ASSERT_TRUE(CGImageMetadataRegisterNamespaceForPrefix(tags, "http://ns.example.com/desktop/1.0/", "apple_desktop"));
    // The ampersand and angle brackets have to be escaped in the XML packet and come back
    // unchanged.
    ASSERT_TRUE(CGImageMetadataSetValueWithPath(tags, "apple_desktop:apr", "YnBsaXN0 & <more>"));
    CGImageDestinationAddImage(destination, TestImages::solidImage(16, 8, TestImages::red), nullptr);
    CGImageDestinationAddImageAndMetadata(destination, TestImages::solidImage(16, 8, TestImages::green), tags, nullptr);
    CGImageDestinationAddImage(destination, TestImages::solidImage(24, 6, TestImages::blue), nullptr);
    CGImageDestinationAddImage(destination, TestImages::solidImage(2, 2, TestImages::white), nullptr);
    // The primary index counts from zero, so 1 is the green image, the one that carries the tags.
    CGImageDestinationSetProperties(destination,
                                    CFValueCreate(CFValue(CFValue::Dictionary{{kCGImagePropertyPrimaryImage, CFValue(std::int64_t{1})}})));
    ASSERT_TRUE(CGImageDestinationFinalize(destination));

    auto source = CGImageSourceCreateWithURL(url, nullptr);
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetType(source), std::optional<std::string>(kUTTypeHEIC));
    ASSERT_EQ(CGImageSourceGetCount(source), 3u) << "images past the count are not written";
    EXPECT_EQ(CGImageSourceGetPrimaryImageIndex(source), 1u);
    EXPECT_EQ(CGImageSourceCopyMetadataValueAtIndex(source, 1, "apple_desktop:apr"),
              std::optional<std::string>("YnBsaXN0 & <more>"));
    // Tags belong to a single image: the first has none, a name that was not set gives nothing,
    // and neither does an index past the end.
    EXPECT_EQ(CGImageSourceCopyMetadataValueAtIndex(source, 0, "apple_desktop:apr"), std::nullopt);
    EXPECT_EQ(CGImageSourceCopyMetadataValueAtIndex(source, 1, "apple_desktop:other"), std::nullopt);
    EXPECT_EQ(CGImageSourceCopyMetadataValueAtIndex(source, 3, "apple_desktop:apr"), std::nullopt);

    const TestImages::RGBA colours[] = {TestImages::red, TestImages::green, TestImages::blue};
    // Goes through the images in file order, which must match the order of adding. Only the last
    // differs in size, 24 by 6 against 16 by 8, so a mix-up shows in the size as well as the
    // colour.
    for (std::size_t index = 0; index < 3; ++index) {
        auto properties = CGImageSourceCopyPropertiesAtIndex(source, index, nullptr);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->valueForKey(kCGImagePropertyPixelWidth)->int64Value(), index == 2 ? 24 : 16);
        auto image = CGImageSourceCreateImageAtIndex(source, index, nullptr);
        ASSERT_TRUE(image) << index;
        EXPECT_EQ(image->height(), index == 2 ? 6u : 8u);
        // HEVC coding is lossy too, hence the wide tolerance. The point (4, 4) lies inside even
        // the image of height 6.
        EXPECT_TRUE(TestImages::pixelAt(image, 4, 4).near(colours[index], 40)) << index << " " << TestImages::pixelAt(image, 4, 4);
    }
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 3, nullptr), nullptr);

    // A quarter of 24 by 6 is 6 by 1.5, and the height rounds up to 2. It also shows that
    // subsampling works for an image other than the primary one.
    auto reduced = CGImageSourceCreateImageAtIndex(source, 2, subsample(4));
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->width(), 6u);
    EXPECT_EQ(reduced->height(), 2u);
}

TEST_F(CGImageSourceTest, ADamagedHEICHasNoImages) {
    auto url = file("whole.heic");
    auto destination = CGImageDestinationCreateWithURL(url, kUTTypeHEIC, 1, nullptr);
    CGImageDestinationAddImage(destination, TestImages::solidImage(8, 8, TestImages::red), nullptr);
    ASSERT_TRUE(CGImageDestinationFinalize(destination));
    // Half of a valid file still starts with a proper file type box, so it gets past the format
    // check and has to fail when its images are read.
    auto bytes = Foundation::Data::contentsOf(url);
    auto cut = file("cut.heic");
    Foundation::writeFileAtomically(cut.path(), std::string(bytes.view().substr(0, bytes.size() / 2)), false);

    // The source itself still exists; it has no images, and the primary index stays at 0.
    auto source = CGImageSourceCreateWithURL(cut, nullptr);
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetCount(source), 0u);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0, nullptr), nullptr);
    EXPECT_EQ(CGImageSourceGetPrimaryImageIndex(source), 0u);
}

// Needs no files, since the metadata rules apply when a value is set and not when it is written.
TEST(CGImageMetadata, TagsNeedARegisteredPrefixAndPlainNames) {
    auto metadata = CGImageMetadataCreateMutable();
    EXPECT_FALSE(CGImageMetadataSetValueWithPath(metadata, "dc:title", "x")) << "no prefix registered";
    EXPECT_TRUE(CGImageMetadataRegisterNamespaceForPrefix(metadata, "urn:a", "dc"));
    EXPECT_TRUE(CGImageMetadataRegisterNamespaceForPrefix(metadata, "urn:a", "dc")) << "the same binding again";
    // A prefix already bound to one namespace cannot be moved to another, whereas repeating the
    // same binding is fine.
    EXPECT_FALSE(CGImageMetadataRegisterNamespaceForPrefix(metadata, "urn:b", "dc"));
    // A space cannot be part of an XML prefix.
    EXPECT_FALSE(CGImageMetadataRegisterNamespaceForPrefix(metadata, "urn:c", "a b"));
    // An empty name and a name containing quotes and a space are refused; neither could stand as
    // an XML name.
    EXPECT_FALSE(CGImageMetadataSetValueWithPath(metadata, "dc:", "x"));
    EXPECT_FALSE(CGImageMetadataSetValueWithPath(metadata, "dc:a=\"1\" b", "x"));
    EXPECT_TRUE(CGImageMetadataSetValueWithPath(metadata, "dc:title", "first"));
    // Setting a tag again replaces its value instead of adding a second one.
    EXPECT_TRUE(CGImageMetadataSetValueWithPath(metadata, "dc:title", "second"));
    EXPECT_EQ(metadata->value("dc:title"), std::optional<std::string>("second"));
}

using CGImageDestinationTest = ImageFiles;

TEST_F(CGImageDestinationTest, RefusesWhatItCannotWrite) {
    auto image = TestImages::solidImage(2, 2, TestImages::red);
    // An unsupported type and a count of zero are both refused at creation, before any image is
    // added.
    EXPECT_EQ(CGImageDestinationCreateWithURL(file("a.gif"), "com.compuserve.gif", 1, nullptr), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithURL(file("a.png"), kUTTypePNG, 0, nullptr), nullptr);
    // Two images are announced but only one is added, so primary index 1 points at nothing.
    // Finalizing must fail without leaving a file.
    auto outOfRange = CGImageDestinationCreateWithURL(file("primary.heic"), kUTTypeHEIC, 2, nullptr);
    CGImageDestinationAddImage(outOfRange, image, nullptr);
    CGImageDestinationSetProperties(outOfRange,
                                    CFValueCreate(CFValue(CFValue::Dictionary{{kCGImagePropertyPrimaryImage, CFValue(std::int64_t{1})}})));
    EXPECT_FALSE(CGImageDestinationFinalize(outOfRange)) << "the primary image was never added";
    EXPECT_FALSE(std::filesystem::exists(file("primary.heic").path()));
    // Nothing creates this folder, and a destination doesn't make one, so creation fails.
    EXPECT_EQ(CGImageDestinationCreateWithURL(file("no-folder/a.png"), kUTTypePNG, 1, nullptr), nullptr);

    auto empty = CGImageDestinationCreateWithURL(file("empty.png"), kUTTypePNG, 1, nullptr);
    // Creation succeeds here because the missing image can be noticed only at finalizing.
    ASSERT_TRUE(empty);
    EXPECT_FALSE(CGImageDestinationFinalize(empty));

    // An image of its size only has nothing to write; nothing is left behind.
    auto sizeOnly = CGImageDestinationCreateWithURL(file("size-only.png"), kUTTypePNG, 1, nullptr);
    CGImageDestinationAddImage(sizeOnly, std::make_shared<const CGImage>(4, 4), nullptr);
    EXPECT_FALSE(CGImageDestinationFinalize(sizeOnly));
    EXPECT_FALSE(std::filesystem::exists(file("size-only.png").path()));

    auto once = CGImageDestinationCreateWithURL(file("once.png"), kUTTypePNG, 1, nullptr);
    CGImageDestinationAddImage(once, image, nullptr);
    EXPECT_TRUE(CGImageDestinationFinalize(once));
    // A destination can be finalized once; the second attempt reports failure although the file
    // was written.
    EXPECT_FALSE(CGImageDestinationFinalize(once));
}

TEST(JPEGOrientation, ReadsBothByteOrdersAndIgnoresDamage) {
    // Wraps TIFF data in the smallest JPEG the reader accepts: start marker, one EXIF segment,
    // then a start of scan. The length covers the EXIF header, the TIFF data and its own two
    // bytes.
    auto jpeg = [](const std::string& tiff) {
        std::string exif = std::string("Exif\0\0", 6) + tiff;
        std::size_t length = exif.size() + 2;
        return std::string("\xFF\xD8", 2) + "\xFF\xE1" + static_cast<char>(length >> 8) +
               static_cast<char>(length & 0xFF) + exif + "\xFF\xDA";
    };
    // Little-endian TIFF data of 26 bytes: the directory offset is at byte 4, the entry's type at
    // 12 and its value at 18. The variants below change one of these bytes each.
    std::string little("II\x2a\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x08\0\0\0\0\0\0\0", 26);
    EXPECT_EQ(ImageIOSupport::jpegOrientation(jpeg(little)), 8);
    // The orientation given a long type, a value out of range, and a directory past the end.
    std::string wrongType = little;
    wrongType[12] = '\x04';
    std::string outOfRange = little;
    outOfRange[18] = '\x09';
    std::string pastEnd = little;
    // The offset becomes 0x70, or 112, far beyond the 26 bytes. The last case in the list, "MM",
    // is shorter than the eight-byte TIFF header.
    pastEnd[4] = '\x70';
    for (const auto& tiff : {wrongType, outOfRange, pastEnd, std::string("MM")}) {
        EXPECT_EQ(ImageIOSupport::jpegOrientation(jpeg(tiff)), std::nullopt);
    }
    // The segment claims 65535 bytes in a file of six, so the walk must stop without reading on.
    EXPECT_EQ(ImageIOSupport::jpegOrientation("\xFF\xD8\xFF\xE1\xFF\xFF"), std::nullopt);

    // With no JFIF header the segment goes in right after the start marker. It is written
    // big-endian, so reading it back covers the other byte order.
    auto written = ImageIOSupport::withJPEGOrientation(std::string("\xFF\xD8\xFF\xD9", 4), 3);
    EXPECT_EQ(ImageIOSupport::jpegOrientation(written), 3);
    EXPECT_EQ(ImageIOSupport::withJPEGOrientation("not a jpeg", 3), "not a jpeg");
}

} // namespace ImageIOTests
