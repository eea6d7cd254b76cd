/*
 * Reads the orientation from a JPEG file's EXIF data and writes it by inserting a small EXIF
 * segment, without touching the compressed image. Reading walks the marker segments to the first
 * EXIF one and hands its TIFF part to a directory search. Writing builds such a segment in
 * big-endian order and splices it in near the start, where the reader meets it first. The integer
 * readers do no bounds checks of their own, so their callers test the range beforehand.
 */
#include "Platform/ImageIO/JPEGOrientation.hpp"

#include <cstddef>
#include <cstdint>

namespace ImageIOSupport {

namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t shortType = 3;
// The explicit length keeps the two zero bytes, which a plain C string would lose.
constexpr std::string_view exifHeader("Exif\0\0", 6);

// Where char is signed, 0xFF would read as -1 and the marker comparisons would fail; the cast
// prevents that.
std::uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

std::uint16_t read16(std::string_view bytes, std::size_t at, bool bigEndian) {
    auto first = byteAt(bytes, at);
    auto second = byteAt(bytes, at + 1);
    return static_cast<std::uint16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

std::uint32_t read32(std::string_view bytes, std::size_t at, bool bigEndian) {
    std::uint32_t high = read16(bytes, at, bigEndian);
    std::uint32_t low = read16(bytes, at + 2, bigEndian);
    // The halves are already in the right byte order, so only their places swap: little-endian 08
    // 00 00 00 reads as 8 and 0, giving 8.
    return bigEndian ? (high << 16) | low : (low << 16) | high;
}

// The orientation entry of the first image directory of TIFF-structured data.
std::optional<int> tiffOrientation(std::string_view tiff) {
    if (tiff.size() < 8) {
        return std::nullopt;
    }
    bool bigEndian;
    if (tiff.substr(0, 2) == "MM") {
        bigEndian = true;
    } else if (tiff.substr(0, 2) == "II") {
        bigEndian = false;
    } else {
        return std::nullopt;
    }
    if (read16(tiff, 2, bigEndian) != 42) {
        return std::nullopt;
    }
    std::size_t directory = read32(tiff, 4, bigEndian);
    // Subtracting after the first test cannot wrap around, unlike adding 2 to an offset taken from
    // the file.
    if (directory > tiff.size() || tiff.size() - directory < 2) {
        return std::nullopt;
    }
    std::size_t entries = read16(tiff, directory, bigEndian);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each and follow the two-byte count. With the directory at 8, the
        // first one spans bytes 10 to 21.
        std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > tiff.size()) {
            return std::nullopt;
        }
        if (read16(tiff, entry, bigEndian) == orientationTag) {
            if (read16(tiff, entry + 2, bigEndian) != shortType || read32(tiff, entry + 4, bigEndian) < 1) {
                return std::nullopt;
            }
            // A short sits in the first two bytes of the four-byte value field in either byte
            // order.
            int value = read16(tiff, entry + 8, bigEndian);
            return value >= 1 && value <= 8 ? std::optional<int>(value) : std::nullopt;
        }
    }
    return std::nullopt;
}

bool startsLikeJPEG(std::string_view file) {
    return file.size() >= 4 && byteAt(file, 0) == 0xFF && byteAt(file, 1) == 0xD8;
}

} // namespace

std::optional<int> jpegOrientation(std::string_view file) {
    if (!startsLikeJPEG(file)) {
        return std::nullopt;
    }
    std::size_t at = 2;
    // Marker segments up to the start of the image data.
    while (at + 4 <= file.size() && byteAt(file, at) == 0xFF) {
        auto marker = byteAt(file, at + 1);
        // Start of scan or end of image: no more header segments follow that could be walked by
        // length.
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        // The length is big-endian whatever the TIFF order inside. It counts its own two bytes but
        // not the marker, hence the 2 subtracted for the payload and added for the step.
        std::size_t length = read16(file, at + 2, true);
        if (length < 2 || at + 2 + length > file.size()) {
            return std::nullopt;
        }
        auto payload = file.substr(at + 4, length - 2);
        // Other data, such as XMP, uses the same marker, so the header text decides.
        if (marker == 0xE1 && payload.substr(0, exifHeader.size()) == exifHeader) {
            return tiffOrientation(payload.substr(exifHeader.size()));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::string withJPEGOrientation(std::string_view file, int orientation) {
    if (orientation < 1 || orientation > 8 || !startsLikeJPEG(file)) {
        return std::string(file);
    }
    // One big-endian image directory with the orientation entry alone.
    std::string tiff("MM\0\x2a\0\0\0\x08\0\x01", 10);
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01\0", 9);
    tiff.push_back(static_cast<char>(orientation));
    // Two bytes fill up the value field and four zero bytes say that no further directory follows.
    tiff += std::string("\0\0\0\0\0\0", 6);
    std::string payload = std::string(exifHeader) + tiff;
    // 6 header bytes and 26 of TIFF data make 32, so the stored length is 34.
    std::size_t length = payload.size() + 2;
    std::string segment = {'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    segment += payload;

    // After the JFIF header when there is one, which must stay first.
    std::size_t insertAt = 2;
    if (file.size() >= 6 && byteAt(file, 2) == 0xFF && byteAt(file, 3) == 0xE0) {
        std::size_t jfifLength = read16(file, 4, true);
        // A JFIF segment of length 16 moves the insertion point from 2 to 20. If the length runs
        // past the file, the segment goes directly after the start marker.
        if (insertAt + 2 + jfifLength <= file.size()) {
            insertAt += 2 + jfifLength;
        }
    }
    std::string result(file.substr(0, insertAt));
    result += segment;
    result += file.substr(insertAt);
    return result;
}

} // namespace ImageIOSupport
