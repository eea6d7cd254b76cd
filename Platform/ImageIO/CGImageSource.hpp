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
#include <vector>

// Reading image files (PNG, JPEG, and HEIF with one or several images): the file's type, its images' properties,
// and images decoded on demand, optionally at a fraction of their size. Decoded images are never kept by the source.
class CGImageSource : public CFObject {
public:
    explicit CGImageSource(Foundation::Data bytes);

    // What the file's header says about one image, read once when the source is made.
    struct Header {
        std::size_t pixelWidth = 0;
        std::size_t pixelHeight = 0;
        bool hasAlpha = false;
        std::optional<std::int64_t> orientation;
        // HEIF only: a colour profile with Display P3's primaries, and the image's XMP packet.
        bool wideGamut = false;
        std::optional<std::string> xmp;
    };

    // "public.png", "public.jpeg", "public.heic" or "public.heif"; nothing for content of another or no known
    // format.
    const std::optional<std::string>& type() const { return type_; }
    const Foundation::Data& bytes() const { return bytes_; }
    // The primary image's header; nothing when there is no image whose header can be read.
    const std::optional<Header>& header() const { return header_; }
    // Every image in file order; empty when the file cannot be read.
    const std::vector<Header>& images() const { return images_; }
    // The image the file shows first: 0 except in a HEIF file that names another.
    std::size_t primaryIndex() const { return primaryIndex_; }

private:
    Foundation::Data bytes_;
    std::optional<std::string> type_;
    std::optional<Header> header_;
    std::vector<Header> images_;
    std::size_t primaryIndex_ = 0;
};

using CGImageSourceRef = std::shared_ptr<const CGImageSource>;

// Null when the URL is not a file URL or the file cannot be read. Content in no known format still gives a
// source, with no type and no images.
CGImageSourceRef CGImageSourceCreateWithURL(const Foundation::URL& url, const CFDictionaryRef& options);
CGImageSourceRef CGImageSourceCreateWithData(Foundation::Data data, const CFDictionaryRef& options);

std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef& source);
// 1 for a PNG or JPEG whose header can be read, the number of top-level images of a HEIF file; 0 otherwise.
std::size_t CGImageSourceGetCount(const CGImageSourceRef& source);
// "PixelWidth", "PixelHeight", "HasAlpha", "ColorModel", "Depth" and, when the file states it, "Orientation".
// Null for an index out of range.
CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                   const CFDictionaryRef& options);
// The image as stored (not turned upright; a HEIF image comes with its stored rotation applied): 8-bit RGBA with
// premultiplied alpha when the file has alpha, RGBX otherwise, in Display P3 when the file's colour profile has its
// primaries and sRGB otherwise. Null for an index out of range or content that cannot be decoded.
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, std::size_t index,
                                           const CFDictionaryRef& options);
