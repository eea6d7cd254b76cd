#pragma once

#include "FigmaColorPicker/Color/ColorComponents.hpp"
#include "FigmaColorPicker/Color/ColorModel.hpp"
#include "FigmaColorPicker/Inputs/ClosedIntegerRange.hpp"
#include "Platform/AppKit/NSColorSampler.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace FigmaColorPicker {

// The model of the picker's content: the bound colour edited as `ColorComponents`. Every write the picker
// makes stores exactly the components' `nsColor`, so the change it causes in the binding reads as no change
// and the components keep what the colour alone cannot say (the hue of a grey, the remembered HSL
// saturation). Only a colour from outside (the host, the eyedropper) replaces the components. `components`,
// `model` and `isSampling` are observable. Main thread only.
class PickerContent : public std::enable_shared_from_this<PickerContent> {
public:
    static std::shared_ptr<PickerContent> make(SwiftUI::Binding<NSColor> selection);
    PickerContent(const PickerContent&) = delete;
    PickerContent& operator=(const PickerContent&) = delete;

    const ColorComponents& components() const { return components_.get(); }
    ColorModel model() const { return model_.get(); }
    void setModel(ColorModel model);
    // True from the eyedropper's press until the sampler answers; the button is disabled meanwhile.
    bool isSampling() const { return isSampling_.get(); }

    // The content is shown: the components are read again from the bound colour.
    void appear();
    // The bound colour may have changed (the view calls this whenever it redraws). A colour other than the
    // one seen last and other than the components' own replaces the components; the binding is not written.
    void selectionChanged();

    // One channel of the components. A write is clamped to 0...1 (a value that is not a number is refused)
    // and the resulting colour written to the binding.
    SwiftUI::Binding<double> channelBinding(ColorChannel channel);
    // The colour as the hexadecimal field edits it: a written colour replaces the components, and the colour
    // rebuilt from them (not the written one) goes to the binding.
    SwiftUI::Binding<NSColor> hexColorBinding();

    // The eyedropper: opens the screen sampler (once at a time).
    void startSampling();
    // The sampler's answer: none changes nothing; a colour is converted into the components' space, written
    // to the binding and becomes the components (its alpha included). One that cannot be converted changes
    // nothing.
    void applySampledColor(const std::optional<NSColor>& color);

private:
    explicit PickerContent(SwiftUI::Binding<NSColor> selection);
    void writeComponents(ColorComponents components);

    SwiftUI::Binding<NSColor> selection_;
    std::optional<NSColor> seenSelection_;
    std::unique_ptr<NSColorSampler> sampler_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<ColorComponents> components_;
    Observation::Observed<ColorModel> model_{registrar_, ColorModel::hex};
    Observation::Observed<bool> isSampling_{registrar_, false};
};

// What the picker shows for a model: the channels of its two-axis field (horizontal, then vertical) and its
// row of fields.
struct ChannelField {
    std::string label;
    ColorChannel channel;
    // Nothing for the opacity field, which shows a percentage.
    std::optional<ClosedIntegerRange> range;
    friend bool operator==(const ChannelField&, const ChannelField&) = default;
};
struct SaturationFieldChannels {
    ColorChannel horizontal;
    ColorChannel vertical;
    friend bool operator==(const SaturationFieldChannels&, const SaturationFieldChannels&) = default;
};
SaturationFieldChannels saturationFieldChannels(ColorModel model);
// The channel fields of the RGB, HSL and HSB rows, in order; the hexadecimal row has none (its opacity field
// is titled "Alpha").
std::vector<ChannelField> channelFields(ColorModel model);

} // namespace FigmaColorPicker
