/*
 * Checks the vImage functions for scaling ARGB8888 buffers, allocating them and filling them from
 * a CGImage. Scaling is tested with pictures whose result is known beforehand: one colour, fine
 * stripes and an unchanged size. The conversions are checked byte by byte against a premultiplied
 * format that lies in memory as blue, green, red, alpha. Refused arguments are matched to their
 * exact error codes. Buffers made by these functions are released with std::free.
 */
#include "Platform/Accelerate/vImage.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vImageTests {

using TestImages::RGBA;

namespace {

// Alpha comes first in the 32-bit value, and little-endian order reverses the bytes, so memory
// holds blue, green, red, alpha.
constexpr CGBitmapInfo bgraPremultiplied = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

// A buffer that frees its memory.
struct OwnedBuffer {
    vImage_Buffer buffer;
    // Takes the width first, while vImageBuffer_Init wants the height first, so the two are
    // swapped in the call.
    explicit OwnedBuffer(vImagePixelCount width, vImagePixelCount height) {
        EXPECT_EQ(vImageBuffer_Init(&buffer, height, width, 32, kvImageNoFlags), kvImageNoError);
    }
    // A copy would share the memory, and both destructors would free it.
    OwnedBuffer(const OwnedBuffer&) = delete;
    ~OwnedBuffer() { std::free(buffer.data); }
    std::uint8_t* pixel(std::size_t x, std::size_t y) {
        // Steps by rowBytes and not by width times 4, since rows may be padded at the end.
        return static_cast<std::uint8_t*>(buffer.data) + y * buffer.rowBytes + x * 4;
    }
};

// Sets each pixel from its column and row. The four bytes go in as they come, with no conversion
// or change of order.
void fill(OwnedBuffer& target, const std::function<std::array<std::uint8_t, 4>(std::size_t, std::size_t)>& value) {
    for (std::size_t y = 0; y < target.buffer.height; ++y) {
        for (std::size_t x = 0; x < target.buffer.width; ++x) {
            auto v = value(x, y);
            std::memcpy(target.pixel(x, y), v.data(), 4);
        }
    }
}

vImage_CGImageFormat canonicalFormat() {
    vImage_CGImageFormat format;
    format.bitsPerComponent = 8;
    format.bitsPerPixel = 32;
    format.colorSpace = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    format.bitmapInfo = bgraPremultiplied;
    return format;
}

} // namespace

// Any weights that add up to one leave a single colour as it is, so even a rounding error of one
// step counts as a failure here.
TEST(vImageScale, KeepsAUniformColourExactlyAtEverySize) {
    OwnedBuffer source(7, 5);
    fill(source, [](std::size_t, std::size_t) { return std::array<std::uint8_t, 4>{10, 200, 77, 255}; });
    // Covers a single pixel, shrinking, the same size, growing, and a mix that gets wider but
    // lower.
    const vImagePixelCount sizes[][2] = {{1, 1}, {3, 2}, {7, 5}, {16, 11}, {50, 3}};
    for (vImage_Flags flags : {kvImageNoFlags, kvImageHighQualityResampling}) {
        for (const auto& size : sizes) {
            OwnedBuffer destination(size[0], size[1]);
            ASSERT_EQ(vImageScale_ARGB8888(&source.buffer, &destination.buffer, nullptr, flags), kvImageNoError);
            for (std::size_t y = 0; y < size[1]; ++y) {
                for (std::size_t x = 0; x < size[0]; ++x) {
                    // Compares all four channels at once with the first source pixel, which stands
                    // for the whole source.
                    EXPECT_EQ(0, std::memcmp(destination.pixel(x, y), source.pixel(0, 0), 4))
                        << size[0] << "x" << size[1] << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(vImageScale, ReducingAveragesEverySourcePixelAndTheSameSizeCopies) {
    // Columns alternate black and white: a sampler that skips pixels turns them all black or all white.
    OwnedBuffer stripes(64, 4);
    // Odd columns are white and even ones black. Going from 64 columns to 8, each result covers
    // four of each kind, which averages to 127.5.
    fill(stripes, [](std::size_t x, std::size_t) {
        std::uint8_t v = x % 2 ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    OwnedBuffer reduced(8, 4);
    ASSERT_EQ(vImageScale_ARGB8888(&stripes.buffer, &reduced.buffer, nullptr, kvImageHighQualityResampling),
              kvImageNoError);
    // Starts at 1 and stops before 7, so the two outer columns are not checked.
    for (std::size_t x = 1; x < 7; ++x) {
        EXPECT_NEAR(reduced.pixel(x, 1)[0], 128, 4) << x;
        EXPECT_EQ(reduced.pixel(x, 1)[3], 255);
    }

    OwnedBuffer same(64, 4);
    ASSERT_EQ(vImageScale_ARGB8888(&stripes.buffer, &same.buffer, nullptr, kvImageHighQualityResampling),
              kvImageNoError);
    for (std::size_t y = 0; y < 4; ++y) {
        // Compares row by row over the 256 bytes of pixels, because any padding after them need
        // not match.
        EXPECT_EQ(0, std::memcmp(same.pixel(0, y), stripes.pixel(0, y), 64 * 4)) << y;
    }
}

TEST(vImageScale, RefusesBadArguments) {
    OwnedBuffer source(4, 4);
    OwnedBuffer destination(2, 2);
    // A copy of the struct only: it points to the same pixels and must not be freed separately.
    vImage_Buffer shortRows = destination.buffer;
    // Two pixels need 8 bytes a row, so 4 is too short and has to be refused before anything is
    // written.
    shortRows.rowBytes = 4;
    vImage_Buffer empty = destination.buffer;
    empty.width = 0;
    EXPECT_EQ(vImageScale_ARGB8888(nullptr, &destination.buffer, nullptr, 0), kvImageNullPointerArgument);
    EXPECT_EQ(vImageScale_ARGB8888(&source.buffer, &shortRows, nullptr, 0), kvImageInvalidParameter);
    EXPECT_EQ(vImageScale_ARGB8888(&source.buffer, &empty, nullptr, 0), kvImageInvalidParameter);
    EXPECT_EQ(vImageScale_ARGB8888(&source.buffer, &destination.buffer, nullptr, 1u << 20), kvImageUnknownFlagsBit);
    // With this flag the result is a size and not an error code; 0 means that no temporary buffer
    // is needed.
    EXPECT_EQ(vImageScale_ARGB8888(&source.buffer, &destination.buffer, nullptr, kvImageGetTempBufferSize), 0);

    vImage_Buffer huge;
    // 2^40 rows of 2^20 pixels at 4 bytes come to 2^62 bytes. That still fits in 64 bits, so it is
    // the allocation that fails.
    EXPECT_EQ(vImageBuffer_Init(&huge, 1ul << 40, 1ul << 20, 32, kvImageNoFlags), kvImageMemoryAllocationError);
    EXPECT_EQ(vImageBuffer_Init(&huge, 0, 4, 32, kvImageNoFlags), kvImageInvalidParameter);
}

TEST(vImageBuffer, InitWithCGImageConvertsToTheFormatsByteOrder) {
    // One coloured pixel with four different bytes shows any swap of channels; the others are
    // fully transparent.
    auto image = TestImages::makeImage(3, 2, [](std::size_t x, std::size_t y) {
        return x == 0 && y == 0 ? RGBA{200, 100, 50, 255} : RGBA{0, 0, 0, 0};
    });
    auto format = canonicalFormat();
    vImage_Buffer buffer;
    ASSERT_EQ(vImageBuffer_InitWithCGImage(&buffer, &format, nullptr, image, kvImageNoFlags), kvImageNoError);
    // The function allocates the pixels and the caller has to free them, also when a later check
    // fails.
    std::unique_ptr<void, decltype(&std::free)> owned(buffer.data, &std::free);
    EXPECT_EQ(buffer.width, 3u);
    EXPECT_EQ(buffer.height, 2u);
    // At least three pixels of 4 bytes; the rows may be longer.
    EXPECT_GE(buffer.rowBytes, 12u);
    const auto* first = static_cast<const std::uint8_t*>(buffer.data);
    // Blue, green, red, alpha in memory.
    EXPECT_EQ((std::array<int, 4>{first[0], first[1], first[2], first[3]}), (std::array<int, 4>{50, 100, 200, 255}));
    // Byte 7 is the alpha of the second pixel, which was transparent in the image.
    EXPECT_EQ(first[4 + 3], 0);
}

TEST(vImageBuffer, InitWithCGImagePremultipliesAndFillsMissingAlpha) {
    // Straight alpha: a half-transparent white becomes half-bright when premultiplied.
    std::vector<std::uint8_t> straight{255, 255, 255, 128};
    // Straight alpha is stored last here: 255 times 128 / 255 gives 128 in each colour channel.
    auto translucent = CGImageCreate(1, 1, 8, 32, 4, CGColorSpaceCreateWithName(kCGColorSpaceSRGB), kCGImageAlphaLast,
                                     CGDataProviderCreateWithCFData(straight), nullptr, true, kCGRenderingIntentDefault);
    std::vector<std::uint8_t> rgb{10, 20, 30};
    // Three bytes a pixel with no alpha: the result has to be opaque, with the colours turned
    // round to 30, 20, 10.
    auto opaque = CGImageCreate(1, 1, 8, 24, 3, CGColorSpaceCreateWithName(kCGColorSpaceSRGB), kCGImageAlphaNone,
                                CGDataProviderCreateWithCFData(rgb), nullptr, true, kCGRenderingIntentDefault);
    auto format = canonicalFormat();
    for (const auto& [image, expected] :
         {std::pair{translucent, std::array<int, 4>{128, 128, 128, 128}}, std::pair{opaque, std::array<int, 4>{30, 20, 10, 255}}}) {
        vImage_Buffer buffer;
        ASSERT_EQ(vImageBuffer_InitWithCGImage(&buffer, &format, nullptr, image, kvImageNoFlags), kvImageNoError);
        std::unique_ptr<void, decltype(&std::free)> owned(buffer.data, &std::free);
        const auto* p = static_cast<const std::uint8_t*>(buffer.data);
        for (int i = 0; i < 4; ++i) {
            // One step of tolerance leaves room for different ways of rounding the
            // premultiplication.
            EXPECT_NEAR(p[i], expected[i], 1) << i;
        }
    }
}

TEST(vImageBuffer, InitWithCGImageRefusesImagesWithoutPixelsAndUnknownFormats) {
    // An image with a size but no pixel data, so there is nothing to convert.
    auto sizeOnly = std::make_shared<const CGImage>(10, 10);
    auto format = canonicalFormat();
    // Zeroed at the start, so the check for null below shows that the refused call left no memory
    // behind.
    vImage_Buffer buffer{};
    EXPECT_EQ(vImageBuffer_InitWithCGImage(&buffer, &format, nullptr, sizeOnly, kvImageNoFlags),
              kvImageInvalidImageFormat);
    EXPECT_EQ(buffer.data, nullptr);

    auto image = TestImages::solidImage(2, 2, TestImages::red);
    auto wide = format;
    // Only this field differs from the accepted format, so the refusal must come from the
    // component depth.
    wide.bitsPerComponent = 16;
    EXPECT_EQ(vImageBuffer_InitWithCGImage(&buffer, &wide, nullptr, image, kvImageNoFlags), kvImageInvalidImageFormat);
    auto argbBigEndian = format;
    // The alpha setting is the same as in the accepted format; only the byte order is the other
    // way round.
    argbBigEndian.bitmapInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big;
    EXPECT_EQ(vImageBuffer_InitWithCGImage(&buffer, &argbBigEndian, nullptr, image, kvImageNoFlags),
              kvImageInvalidImageFormat);
    EXPECT_EQ(vImageBuffer_InitWithCGImage(&buffer, &format, nullptr, nullptr, kvImageNoFlags),
              kvImageNullPointerArgument);
}

} // namespace vImageTests
