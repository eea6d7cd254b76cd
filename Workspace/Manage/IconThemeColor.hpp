#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class NSImage;

namespace WindowTools {
struct ApplicationInfo;
}

namespace Workspace {

// The one colour that stands for an application icon: the weighted mean of the heaviest of 512 colour bins over a
// 24 × 24 sample, counting only opaque, bright, saturated pixels. Answers are kept per image object for as long as
// that object lives. Main thread only (the cache has no lock).
class IconThemeColor {
public:
    IconThemeColor() = delete;

    // One colour bin: summed pixel weights and weighted channel sums.
    struct Swatch {
        double weight = 0;
        double red = 0;
        double green = 0;
        double blue = 0;
    };

    static constexpr std::size_t sampleSide = 24;
    static constexpr std::size_t bytesPerRow = sampleSide * 4;
    static constexpr std::size_t sampleByteCount = sampleSide * bytesPerRow;
    static constexpr std::size_t binCount = 512;
    using Sample = std::array<std::uint8_t, sampleByteCount>;

    // Never fails: without a counted pixel, or without a bitmap of the image, the secondary label colour.
    static NSColor themeColor(const std::shared_ptr<NSImage>& image);

    // The colour of a drawn sample (rows of red, green, blue, alpha, premultiplied); none when no pixel counts.
    static std::optional<NSColor> dominantColor(const Sample& sample);
    // The bin a counted pixel of straight (not premultiplied) channels falls into.
    static std::size_t binIndex(double red, double green, double blue);

    // The profile model's source of application colours: the theme colour of the application's small icon.
    static std::optional<SwiftUI::Color> applicationSymbolColor(const WindowTools::ApplicationInfo& application);
    // Makes `applicationSymbolColor` the profile model's source (done once at start-up, by the host).
    static void installAsApplicationSymbolColorSource();

    // Whether an answer for this very object is kept (tests).
    static bool hasCachedColor(const std::shared_ptr<NSImage>& image);
};

} // namespace Workspace
