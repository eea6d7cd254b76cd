#include "FigmaColorPicker/Color/ColorComponents.hpp"

#include <algorithm>

namespace FigmaColorPicker {

namespace {

// Values at or below 0 (and a value that is not a number) become 0, values above 1 become 1.
double clampedToUnitInterval(double value) {
    if (value > 1) {
        return 1;
    }
    return value > 0 ? value : 0;
}

} // namespace

ColorComponents::ColorComponents(double hue, double saturation, double brightness, double alpha,
                                 ColorSpace colorSpace, double achromaticHSLSaturation)
    : hue(hue), saturation(saturation), brightness(brightness), alpha(alpha), colorSpace(colorSpace),
      achromaticHSLSaturation(achromaticHSLSaturation) {
}

ColorComponents::ColorComponents(const NSColor& color) {
    const auto* space = color.colorSpace();
    colorSpace = color.type() == NSColorType::componentBased && space != nullptr &&
                         *space == NSColorSpace::displayP3ColorSpace()
                     ? ColorSpace::displayP3
                     : ColorSpace::sRGB;
    NSColor converted =
        color.colorUsingColorSpace(nsColorSpace(colorSpace)).value_or(NSColor::colorWithSRGBRed(0, 0, 0, 1));
    hue = clampedToUnitInterval(converted.hueComponent());
    saturation = clampedToUnitInterval(converted.saturationComponent());
    brightness = clampedToUnitInterval(converted.brightnessComponent());
    alpha = clampedToUnitInterval(converted.alphaComponent());
    achromaticHSLSaturation = 0;
}

double ColorComponents::lightness() const {
    return brightness * (1 - saturation / 2);
}

double ColorComponents::hslSaturation() const {
    double lightness = this->lightness();
    if (lightness == 0 || lightness == 1) {
        return achromaticHSLSaturation;
    }
    return (brightness - lightness) / std::min(lightness, 1 - lightness);
}

void ColorComponents::setLightness(double value) {
    double hslSaturation = this->hslSaturation();
    achromaticHSLSaturation = hslSaturation;
    double newBrightness = value + hslSaturation * std::min(value, 1 - value);
    saturation = newBrightness == 0 ? 0 : 2 * (1 - value / newBrightness);
    brightness = newBrightness;
}

void ColorComponents::setHSLSaturation(double value) {
    achromaticHSLSaturation = value;
    double lightness = this->lightness();
    double newBrightness = lightness + value * std::min(lightness, 1 - lightness);
    saturation = newBrightness == 0 ? 0 : 2 * (1 - lightness / newBrightness);
    brightness = newBrightness;
}

double ColorComponents::red() const {
    return nsColor().redComponent();
}
double ColorComponents::green() const {
    return nsColor().greenComponent();
}
double ColorComponents::blue() const {
    return nsColor().blueComponent();
}

void ColorComponents::setRed(double value) {
    NSColor color = nsColor();
    setRGB(value, color.greenComponent(), color.blueComponent());
}

void ColorComponents::setGreen(double value) {
    NSColor color = nsColor();
    setRGB(color.redComponent(), value, color.blueComponent());
}

void ColorComponents::setBlue(double value) {
    NSColor color = nsColor();
    setRGB(color.redComponent(), color.greenComponent(), value);
}

void ColorComponents::setRGB(double red, double green, double blue) {
    NSColor color = NSColor::colorWithColorSpace(nsColorSpace(colorSpace), red, green, blue, alpha);
    double previousHue = hue;
    *this = ColorComponents(color);
    if (saturation == 0) {
        hue = previousHue;
    }
}

NSColor ColorComponents::nsColor() const {
    return NSColor::colorWithColorSpaceHue(nsColorSpace(colorSpace), hue, saturation, brightness, alpha);
}

double ColorComponents::value(ColorChannel channel) const {
    switch (channel) {
    case ColorChannel::hue:
        return hue;
    case ColorChannel::saturation:
        return saturation;
    case ColorChannel::brightness:
        return brightness;
    case ColorChannel::alpha:
        return alpha;
    case ColorChannel::lightness:
        return lightness();
    case ColorChannel::hslSaturation:
        return hslSaturation();
    case ColorChannel::red:
        return red();
    case ColorChannel::green:
        return green();
    case ColorChannel::blue:
        return blue();
    }
    return 0;
}

void ColorComponents::setValue(ColorChannel channel, double value) {
    switch (channel) {
    case ColorChannel::hue:
        hue = value;
        break;
    case ColorChannel::saturation:
        saturation = value;
        break;
    case ColorChannel::brightness:
        brightness = value;
        break;
    case ColorChannel::alpha:
        alpha = value;
        break;
    case ColorChannel::lightness:
        setLightness(value);
        break;
    case ColorChannel::hslSaturation:
        setHSLSaturation(value);
        break;
    case ColorChannel::red:
        setRed(value);
        break;
    case ColorChannel::green:
        setGreen(value);
        break;
    case ColorChannel::blue:
        setBlue(value);
        break;
    }
}

} // namespace FigmaColorPicker
