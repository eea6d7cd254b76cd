#include "Platform/SwiftUI/Color.hpp"

#include <functional>

namespace SwiftUI {

Color::Color(RGBColorSpace colorSpace, double red, double green, double blue, double opacity)
    : storage_(Components{colorSpace, red, green, blue, opacity}) {}

Color::Color(NSColor color) : storage_(std::move(color)) {}

Color::Resolved Color::resolve(const EnvironmentValues& environment) const {
    NSColorSpace::Components rgb{};
    double opacity = 1;
    if (const auto* components = std::get_if<Components>(&storage_)) {
        rgb = {components->red, components->green, components->blue};
        opacity = components->opacity;
        switch (components->space) {
        case RGBColorSpace::sRGB:
            break;
        case RGBColorSpace::sRGBLinear:
            for (auto& value : rgb) {
                value = NSColorSpace::encodedFromLinear(value);
            }
            break;
        case RGBColorSpace::displayP3:
            rgb = NSColorSpace::displayP3ColorSpace().convertComponents(rgb, NSColorSpace::sRGBColorSpace());
            break;
        }
    } else {
        const auto& appearanceName = environment.colorScheme == ColorScheme::dark ? NSAppearanceNameDarkAqua
                                                                                   : NSAppearanceNameAqua;
        NSColor resolved = std::get<NSColor>(storage_).resolvedForAppearance(*NSAppearance::appearanceNamed(appearanceName));
        resolved.getRed(&rgb[0], &rgb[1], &rgb[2], &opacity);
    }
    return Resolved{static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]),
                    static_cast<float>(opacity)};
}

NSColor Color::nsColor() const {
    if (const auto* color = std::get_if<NSColor>(&storage_)) {
        return *color;
    }
    const auto& components = std::get<Components>(storage_);
    switch (components.space) {
    case RGBColorSpace::sRGB:
        break;
    case RGBColorSpace::sRGBLinear:
        return NSColor::colorWithSRGBRed(NSColorSpace::encodedFromLinear(components.red),
                                         NSColorSpace::encodedFromLinear(components.green),
                                         NSColorSpace::encodedFromLinear(components.blue), components.opacity);
    case RGBColorSpace::displayP3:
        return NSColor::colorWithDisplayP3Red(components.red, components.green, components.blue, components.opacity);
    }
    return NSColor::colorWithSRGBRed(components.red, components.green, components.blue, components.opacity);
}

bool operator==(const Color& a, const Color& b) { return a.storage_ == b.storage_; }

std::size_t Color::hashValue() const {
    std::size_t seed = storage_.index();
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); };
    if (const auto* components = std::get_if<Components>(&storage_)) {
        mix(static_cast<std::size_t>(components->space));
        for (double value : {components->red, components->green, components->blue, components->opacity}) {
            mix(std::hash<double>{}(value == 0 ? 0.0 : value));
        }
    } else {
        // Dynamic colours compare by provider, which the hash cannot see; they all share one bucket.
        const auto& color = std::get<NSColor>(storage_);
        if (!color.isDynamic()) {
            double red = 0, green = 0, blue = 0, alpha = 0;
            color.getRed(&red, &green, &blue, &alpha);
            for (double value : {red, green, blue, alpha}) {
                mix(std::hash<double>{}(value == 0 ? 0.0 : value));
            }
        }
    }
    return seed;
}

} // namespace SwiftUI
