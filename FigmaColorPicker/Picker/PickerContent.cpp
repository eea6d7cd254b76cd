/*
 * Keeps the edited components in step with the bound selection and hands out bindings that edit
 * them. Channel and hex edits go through `writeComponents`, which updates both sides; outside
 * changes arrive through `selectionChanged`, which must recognise the picker's own writes so they
 * do not rebuild the components. Screen sampling writes both sides itself. The two free functions
 * at the end choose which channels each colour model edits.
 */
#include "FigmaColorPicker/Picker/PickerContent.hpp"

#include <cmath>

namespace FigmaColorPicker {

// The bindings and the sampler handler use `weak_from_this`, which yields a usable reference only
// when a shared pointer owns the object.
std::shared_ptr<PickerContent> PickerContent::make(SwiftUI::Binding<NSColor> selection) {
    return std::shared_ptr<PickerContent>(new PickerContent(std::move(selection)));
}

PickerContent::PickerContent(SwiftUI::Binding<NSColor> selection)
    : selection_(std::move(selection)), seenSelection_(selection_.get()),
      components_(registrar_, ColorComponents(*seenSelection_)) {
}

void PickerContent::setModel(ColorModel model) {
    model_.set(model);
}

void PickerContent::appear() {
    NSColor color = selection_.get();
    seenSelection_ = color;
    // Reloads without comparing, so hue or HSL saturation remembered for a grey, black or white is
    // replaced by what the colour itself gives.
    components_.set(ColorComponents(color));
}

void PickerContent::selectionChanged() {
    NSColor color = selection_.get();
    if (seenSelection_ && *seenSelection_ == color) {
        return;
    }
    seenSelection_ = color;
    // The selection is the colour these components already make. Rebuilding from it would lose
    // what a colour cannot carry, such as the HSL saturation kept for black and white.
    if (color == components().nsColor()) {
        return;
    }
    components_.set(ColorComponents(color));
}

void PickerContent::writeComponents(ColorComponents components) {
    NSColor color = components.nsColor();
    // The components change before the selection, so a `selectionChanged` triggered by the write
    // finds them already matching.
    components_.set(std::move(components));
    selection_.set(color);
}

SwiftUI::Binding<double> PickerContent::channelBinding(ColorChannel channel) {
    std::weak_ptr<PickerContent> weak = weak_from_this();
    return SwiftUI::Binding<double>(
        [weak, channel] {
            auto self = weak.lock();
            return self ? self->components().value(channel) : 0.0;
        },
        [weak, channel](double value) {
            auto self = weak.lock();
            // NaN is dropped here because the clamp below would turn it into 0 and overwrite the
            // channel.
            if (!self || std::isnan(value)) {
                return;
            }
            // The edit is made on a copy and stored in one step, so observers never see a
            // half-converted colour.
            ColorComponents copy = self->components();
            copy.setValue(channel, value > 1 ? 1 : (value > 0 ? value : 0));
            self->writeComponents(std::move(copy));
        });
}

SwiftUI::Binding<NSColor> PickerContent::hexColorBinding() {
    std::weak_ptr<PickerContent> weak = weak_from_this();
    return SwiftUI::Binding<NSColor>(
        [weak] {
            auto self = weak.lock();
            return self ? self->components().nsColor() : NSColor::blackColor();
        },
        [weak](NSColor color) {
            if (auto self = weak.lock()) {
                // The components are rebuilt from the colour, so its space decides the space of
                // later edits.
                self->writeComponents(ColorComponents(color));
            }
        });
}

void PickerContent::startSampling() {
    if (isSampling()) {
        return;
    }
    isSampling_.set(true);
    if (!sampler_) {
        sampler_ = std::make_unique<NSColorSampler>();
    }
    // The sampler goes with this content, and its handler with it; the weak reference covers the rest.
    sampler_->showSamplerWithSelectionHandler([weak = weak_from_this()](std::optional<NSColor> color) {
        if (auto self = weak.lock()) {
            self->applySampledColor(color);
        }
    });
}

void PickerContent::applySampledColor(const std::optional<NSColor>& color) {
    // Cleared before the colour is looked at, so a cancelled or unconvertible sample still lets
    // sampling start again.
    isSampling_.set(false);
    if (!color) {
        return;
    }
    // Converting to the current space keeps a sample from switching the space being edited.
    auto converted = color->colorUsingColorSpace(nsColorSpace(components().colorSpace));
    if (!converted) {
        return;
    }
    selection_.set(*converted);
    components_.set(ColorComponents(*converted));
}

SaturationFieldChannels saturationFieldChannels(ColorModel model) {
    // Only HSL has its own pair; hex and RGB share the saturation and brightness field with HSB.
    if (model == ColorModel::hsl) {
        return {ColorChannel::hslSaturation, ColorChannel::lightness};
    }
    return {ColorChannel::saturation, ColorChannel::brightness};
}

std::vector<ChannelField> channelFields(ColorModel model) {
    // Opacity carries no integer range here, unlike the other channels.
    const ChannelField opacity{"A", ColorChannel::alpha, std::nullopt};
    switch (model) {
    case ColorModel::hex:
        return {};
    case ColorModel::rgb:
        return {{"R", ColorChannel::red, ClosedIntegerRange(0, 255)},
                {"G", ColorChannel::green, ClosedIntegerRange(0, 255)},
                {"B", ColorChannel::blue, ClosedIntegerRange(0, 255)},
                opacity};
    case ColorModel::hsl:
        // The range's width is the field's scale, so a hue fraction of 0.5 shows as 180 and a
        // saturation of 0.5 as 50.
        return {{"H", ColorChannel::hue, ClosedIntegerRange(0, 360)},
                {"S", ColorChannel::hslSaturation, ClosedIntegerRange(0, 100)},
                {"L", ColorChannel::lightness, ClosedIntegerRange(0, 100)},
                opacity};
    case ColorModel::hsb:
        return {{"H", ColorChannel::hue, ClosedIntegerRange(0, 360)},
                {"S", ColorChannel::saturation, ClosedIntegerRange(0, 100)},
                {"B", ColorChannel::brightness, ClosedIntegerRange(0, 100)},
                opacity};
    }
    return {};
}

} // namespace FigmaColorPicker
