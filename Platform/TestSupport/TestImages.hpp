#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <vector>

// Images with known pixels for tests, and reading one pixel of an image in any 8-bit layout.
namespace TestImages {

struct RGBA {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 255;
    friend bool operator==(const RGBA&, const RGBA&) = default;
    friend std::ostream& operator<<(std::ostream& out, const RGBA& p) {
        return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
    }
    // Every component within `tolerance` of the other's.
    bool near(const RGBA& other, int tolerance) const {
        return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
               std::abs(b - other.b) <= tolerance && std::abs(a - other.a) <= tolerance;
    }
};

inline constexpr RGBA red{255, 0, 0, 255};
inline constexpr RGBA green{0, 255, 0, 255};
inline constexpr RGBA blue{0, 0, 255, 255};
inline constexpr RGBA white{255, 255, 255, 255};
inline constexpr RGBA black{0, 0, 0, 255};
inline constexpr RGBA clear{0, 0, 0, 0};

// An sRGB image of RGBA bytes (alpha premultiplied, as given), rows top first, `x` and `y` from the top left.
inline CGImageRef makeImage(std::size_t width, std::size_t height, const std::function<RGBA(std::size_t x, std::size_t y)>& pixel,
                            const char* space = kCGColorSpaceSRGB) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            auto p = pixel(x, y);
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                                       static_cast<std::uint8_t>(p.b), static_cast<std::uint8_t>(p.a)});
        }
    }
    return CGImageCreate(width, height, 8, 32, width * 4, CGColorSpaceCreateWithName(space),
                         kCGImageAlphaPremultipliedLast, CGDataProviderCreateWithCFData(std::move(bytes)), nullptr,
                         true, kCGRenderingIntentDefault);
}

inline CGImageRef solidImage(std::size_t width, std::size_t height, RGBA color, const char* space = kCGColorSpaceSRGB) {
    return makeImage(width, height, [color](std::size_t, std::size_t) { return color; }, space);
}

// The stored components of one pixel (premultiplied when the layout is), `y` from the top; alpha 255 for layouts
// without alpha.
inline RGBA pixelAt(const CGImageRef& image, std::size_t x, std::size_t y) {
    const auto& bytes = image->pixels();
    const std::uint8_t* p = bytes.data() + y * image->bytesPerRow() + x * (image->bitsPerPixel() / 8);
    if (image->bitsPerPixel() == 24) {
        return RGBA{p[0], p[1], p[2], 255};
    }
    auto alpha = image->alphaInfo();
    bool first = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst ||
                 alpha == kCGImageAlphaNoneSkipFirst;
    bool skipped = alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
    bool little = (image->bitmapInfo() & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    // Byte positions of A, R, G, B.
    int a, r, g, b;
    if (first) {
        if (little) {
            a = 3, r = 2, g = 1, b = 0;
        } else {
            a = 0, r = 1, g = 2, b = 3;
        }
    } else if (little) {
        a = 0, r = 3, g = 2, b = 1;
    } else {
        a = 3, r = 0, g = 1, b = 2;
    }
    return RGBA{p[r], p[g], p[b], skipped ? 255 : p[a]};
}

} // namespace TestImages
