#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/ConfinedURL.hpp"
#include "Platform/ImageIO/CGImageSource.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::size_t drawnIconPixels = 64;
constexpr NSSize iconPoints{32, 32};

// The bundle's icon file named by "CFBundleIconFile" inside its resources (".png" added when it has no extension).
std::shared_ptr<NSImage> bundleIcon(const Foundation::Bundle& bundle) {
    auto name = bundle.objectForInfoDictionaryKey("CFBundleIconFile");
    auto resources = bundle.resourceURL();
    if (!name || !resources) {
        return nullptr;
    }
    const auto* text = name->getIf<std::string>();
    if (text == nullptr || text->empty()) {
        return nullptr;
    }
    std::string file = *text;
    if (file.find('.') == std::string::npos) {
        file += ".png";
    }
    // The name comes from the bundle's own Info; it must still name a file inside its resources.
    auto url = Foundation::confinedURL(*resources, file);
    if (!url) {
        return nullptr;
    }
    auto source = CGImageSourceCreateWithURL(*url, nullptr);
    auto image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    return image ? NSImage::initWithCGImage(image, iconPoints) : nullptr;
}

// A picture the simulated Mac draws for a path: a rounded-looking square in a colour taken from the path.
std::shared_ptr<NSImage> drawnIcon(std::string_view path) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : path) {
        hash = (hash ^ c) * 16777619u;
    }
    std::array<std::uint8_t, 3> colour{static_cast<std::uint8_t>(64 + (hash & 0x7f)),
                                       static_cast<std::uint8_t>(64 + ((hash >> 8) & 0x7f)),
                                       static_cast<std::uint8_t>(64 + ((hash >> 16) & 0x7f))};
    std::vector<std::uint8_t> pixels(drawnIconPixels * drawnIconPixels * 4, 0);
    const std::size_t inset = drawnIconPixels / 16;
    for (std::size_t y = inset; y < drawnIconPixels - inset; ++y) {
        for (std::size_t x = inset; x < drawnIconPixels - inset; ++x) {
            auto* pixel = &pixels[(y * drawnIconPixels + x) * 4];
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = 255;
        }
    }
    auto image = std::make_shared<const CGImage>(drawnIconPixels, drawnIconPixels, std::move(pixels));
    return NSImage::initWithCGImage(image, iconPoints);
}

} // namespace

std::shared_ptr<NSImage> NSImage::imageNamed(const std::string& name) {
    if (name == NSImageNameApplicationIcon) {
        return bundleIcon(Foundation::Bundle::main());
    }
    return nullptr;
}

std::shared_ptr<NSImage> NSWorkspace::iconForFile(const std::string& path) const {
    if (auto bundle = Foundation::Bundle::atURL(Foundation::URL::fileURLWithPath(path))) {
        if (auto icon = bundleIcon(*bundle)) {
            return icon;
        }
    }
    return drawnIcon(path);
}

std::shared_ptr<NSImage> NSRunningApplication::icon() const {
    if (auto bundle = bundleURL()) {
        return NSWorkspace::sharedWorkspace().iconForFile(bundle->path());
    }
    if (auto executable = executableURL()) {
        return NSWorkspace::sharedWorkspace().iconForFile(executable->path());
    }
    return nullptr;
}
