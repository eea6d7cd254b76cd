#include "Workspace/Manage/IconThemeColor.hpp"

#include "Workspace/Store/WorkspaceProfile.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace Workspace {

namespace {

struct CachedColor {
    std::weak_ptr<NSImage> image;
    NSColor color;
};

// Keyed by the image object itself: an equal but distinct image is computed afresh, and an entry goes with its
// image (expired entries are swept whenever one is added).
std::map<const NSImage*, CachedColor>& colorCache() {
    static auto* cache = new std::map<const NSImage*, CachedColor>();
    return *cache;
}

std::optional<NSColor> cachedColor(const std::shared_ptr<NSImage>& image) {
    auto& cache = colorCache();
    auto found = cache.find(image.get());
    if (found == cache.end()) {
        return std::nullopt;
    }
    // An address freed and reused by another image is not that image.
    auto held = found->second.image.lock();
    if (held != image) {
        cache.erase(found);
        return std::nullopt;
    }
    return found->second.color;
}

void storeColor(const std::shared_ptr<NSImage>& image, const NSColor& color) {
    auto& cache = colorCache();
    std::erase_if(cache, [](const auto& entry) { return entry.second.image.expired(); });
    cache.insert_or_assign(image.get(), CachedColor{image, color});
}

NSColor secondaryLabelColor() { return SwiftUI::Color::secondary().nsColor(); }

std::size_t level(double channel) { return std::min<std::size_t>(static_cast<std::size_t>(channel * 8), 7); }

} // namespace

std::size_t IconThemeColor::binIndex(double red, double green, double blue) {
    return 64 * level(red) + 8 * level(green) + level(blue);
}

std::optional<NSColor> IconThemeColor::dominantColor(const Sample& sample) {
    std::array<Swatch, binCount> bins{};
    for (std::size_t offset = 0; offset < sample.size(); offset += 4) {
        const double alpha = sample[offset + 3] / 255.0;
        if (alpha < 0.5) {
            continue;
        }
        const double red = std::min(sample[offset] / 255.0 / alpha, 1.0);
        const double green = std::min(sample[offset + 1] / 255.0 / alpha, 1.0);
        const double blue = std::min(sample[offset + 2] / 255.0 / alpha, 1.0);
        const double maximum = std::max({red, green, blue});
        const double minimum = std::min({red, green, blue});
        if (maximum <= 0 || maximum < 0.15) {
            continue;
        }
        const double saturation = (maximum - minimum) / maximum;
        if (saturation < 0.15) {
            continue;
        }
        const double weight = alpha * saturation;
        auto& bin = bins[binIndex(red, green, blue)];
        bin.weight += weight;
        bin.red += red * weight;
        bin.green += green * weight;
        bin.blue += blue * weight;
    }
    std::size_t best = 0;
    for (std::size_t index = 1; index < bins.size(); ++index) {
        if (bins[index].weight > bins[best].weight) {
            best = index;
        }
    }
    const auto& winner = bins[best];
    if (!(winner.weight > 0)) {
        return std::nullopt;
    }
    return NSColor::colorWithSRGBRed(winner.red / winner.weight, winner.green / winner.weight,
                                     winner.blue / winner.weight, 1);
}

NSColor IconThemeColor::themeColor(const std::shared_ptr<NSImage>& image) {
    if (!image) {
        return secondaryLabelColor();
    }
    if (auto cached = cachedColor(image)) {
        return *cached;
    }
    const auto bitmap = image->CGImageForProposedRect(nullptr, nullptr, {});
    const auto space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    // The context owns its zeroed pixels here; they are read back once drawn.
    const auto context = bitmap && space ? CGBitmapContextCreate(nullptr, sampleSide, sampleSide, 8, bytesPerRow, space,
                                                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big)
                                         : nullptr;
    if (!context) {
        // Not kept: the next call tries again.
        return secondaryLabelColor();
    }
    CGContextSetInterpolationQuality(context, kCGInterpolationLow);
    CGContextDrawImage(context, CGRectMake(0, 0, sampleSide, sampleSide), bitmap);
    Sample sample{};
    std::memcpy(sample.data(), CGBitmapContextGetData(context), sample.size());
    const auto color = dominantColor(sample).value_or(secondaryLabelColor());
    storeColor(image, color);
    return color;
}

std::optional<SwiftUI::Color> IconThemeColor::applicationSymbolColor(const WindowTools::ApplicationInfo& application) {
    return SwiftUI::Color(themeColor(application.smallIcon()));
}

void IconThemeColor::installAsApplicationSymbolColorSource() { setApplicationSymbolColorSource(applicationSymbolColor); }

bool IconThemeColor::hasCachedColor(const std::shared_ptr<NSImage>& image) {
    return image && cachedColor(image).has_value();
}

} // namespace Workspace
