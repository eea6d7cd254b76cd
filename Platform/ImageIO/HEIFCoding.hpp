#pragma once

// Inside the platform layer only: HEIF files (one or several images, a primary one, XMP metadata per image) are
// read and written with libheif.

#include <QImage>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ImageIOSupport {

// True when the bytes start with a HEIF file type box of a brand libheif reads.
bool isHEIF(std::string_view bytes);

struct HEIFImage {
    std::size_t pixelWidth = 0;
    std::size_t pixelHeight = 0;
    bool hasAlpha = false;
    bool wideGamut = false;
    // The image's XMP packet, when it has one.
    std::optional<std::string> xmp;
};

struct HEIFContents {
    // The file's top-level images in file order; the primary one is among them.
    std::vector<HEIFImage> images;
    std::size_t primaryIndex = 0;
};

// Nothing when the file cannot be parsed or holds no image.
std::optional<HEIFContents> readHEIF(std::string_view bytes);
// Top-level image `index`, upright, as 8-bit RGBA (premultiplied when it has alpha) or RGB32; null on failure.
QImage decodeHEIF(std::string_view bytes, std::size_t index);

struct HEIFImageToWrite {
    QImage image;
    std::optional<std::string> xmp;
};
// HEVC-coded images in the order given; nothing when an image cannot be encoded or no encoder is installed.
std::optional<std::string> encodeHEIF(const std::vector<HEIFImageToWrite>& images, std::size_t primaryIndex,
                                      std::optional<double> quality);

// The text of one tag ("prefix:name") of an XMP packet, as an attribute or as an element's text.
std::optional<std::string> xmpValue(std::string_view packet, std::string_view tagPath);

} // namespace ImageIOSupport
