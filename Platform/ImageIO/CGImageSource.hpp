#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/ImageIO/ImageIOProperties.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// Reading image files (PNG and JPEG): the file's type, its images' properties, and images decoded on demand,
// optionally at a fraction of their size. Decoded images are never kept by the source.
class CGImageSource : public CFObject {
public:
    explicit CGImageSource(Foundation::Data bytes);

    // What the file's header says about its one image, read once when the source is made.
    struct Header {
        std::size_t pixelWidth = 0;
        std::size_t pixelHeight = 0;
        bool hasAlpha = false;
        std::optional<std::int64_t> orientation;
    };

    // "public.png" or "public.jpeg"; nothing for content of another or no known format.
    const std::optional<std::string>& type() const { return type_; }
    const Foundation::Data& bytes() const { return bytes_; }
    // Nothing when there is no image whose header can be read.
    const std::optional<Header>& header() const { return header_; }

private:
    Foundation::Data bytes_;
    std::optional<std::string> type_;
    std::optional<Header> header_;
};

using CGImageSourceRef = std::shared_ptr<const CGImageSource>;

// Null when the URL is not a file URL or the file cannot be read. Content in no known format still gives a
// source, with no type and no images.
CGImageSourceRef CGImageSourceCreateWithURL(const Foundation::URL& url, const CFDictionaryRef& options);
CGImageSourceRef CGImageSourceCreateWithData(Foundation::Data data, const CFDictionaryRef& options);

std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef& source);
// 1 for a PNG or JPEG whose header can be read; 0 otherwise.
std::size_t CGImageSourceGetCount(const CGImageSourceRef& source);
// "PixelWidth", "PixelHeight", "HasAlpha", "ColorModel", "Depth" and, when the file states it, "Orientation".
// Null for an index out of range.
CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                   const CFDictionaryRef& options);
// The image as stored (not turned upright): 8-bit RGBA with premultiplied alpha when the file has alpha, RGBX
// otherwise, in Display P3 when the file's colour profile has its primaries and sRGB otherwise. Null for an index
// out of range or content that cannot be decoded.
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, std::size_t index,
                                           const CFDictionaryRef& options);
