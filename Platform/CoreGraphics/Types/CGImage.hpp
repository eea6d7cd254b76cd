#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A bitmap image: its pixel size and, once drawn, its pixels (8-bit RGBA rows). Captures that nothing has drawn
// yet carry their size only.
class CGImage : public CFObject {
public:
    CGImage(std::size_t width, std::size_t height, std::vector<std::uint8_t> pixels = {})
        : width_(width), height_(height), pixels_(std::move(pixels)) {}

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    std::size_t width_;
    std::size_t height_;
    std::vector<std::uint8_t> pixels_;
};

using CGImageRef = std::shared_ptr<const CGImage>;

inline std::size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
inline std::size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }
