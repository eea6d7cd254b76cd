#pragma once

#include "BorderBeamKit/BeamOptions.hpp"
#include "BorderBeamKit/Layers/LineBeamLayers.hpp"
#include "BorderBeamKit/Layers/PulseBeamLayers.hpp"
#include "BorderBeamKit/Layers/RotateBeamLayers.hpp"
#include "BorderBeamKit/Parameters/BeamSpec.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <memory>
#include <optional>
#include <string>

namespace BorderBeamKit {

// The border beam container's stored parameters (all but its callbacks and content) and the configurations it
// builds from them for its layer sets on every redraw.
struct BorderBeamParameters {
    BeamSize size = BeamSize::md;
    BeamColorVariant colorVariant = BeamColorVariant::colorful;
    BeamTheme theme = BeamTheme::dark;
    bool staticColors = false;
    std::optional<double> duration;
    bool active = true;
    std::optional<double> borderRadius;
    std::optional<double> brightness;
    std::optional<double> saturation;
    double hueRange = 30;
    double strength = 1;
    BeamTuning tuning;
    // The parameter set; `BeamSpec::shared()` unless a caller hands another.
    std::shared_ptr<const BeamSpec> spec = BeamSpec::shared();

    // "dark" or "light"; `auto_` follows the colour scheme, worked out again on every redraw.
    std::string resolvedThemeName(SwiftUI::ColorScheme colorScheme) const;

    LineBeamConfig makeLineConfig(SwiftUI::ColorScheme colorScheme) const;
    PulseBeamConfig makePulseConfig(SwiftUI::ColorScheme colorScheme, bool reduceMotion) const;
    RotateBeamConfig makeRotateConfig(SwiftUI::ColorScheme colorScheme) const;

    friend bool operator==(const BorderBeamParameters&, const BorderBeamParameters&) = default;
};

// Where the container puts its layer views, per size: the pulse set's glow behind the content for `pulseOutside`;
// in front, the line set for `line`, the pulse set's stroke for `pulseOutside`, all of it for `pulseInner`, the
// rotate set for `sm` and `md`.
struct BorderBeamFrame {
    BeamLayerStack behind;
    BeamLayerStack inFront;
    friend bool operator==(const BorderBeamFrame&, const BorderBeamFrame&) = default;
};

// The layers of one frame of a container of `size` at `date`, with its fade; nothing when it holds no layers
// (`mounted` false). Reduce motion reaches the pulse set only.
BorderBeamFrame borderBeamFrame(const BorderBeamParameters& parameters, const BeamFade& fade, bool mounted,
                                Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                                SwiftUI::ColorScheme colorScheme, bool reduceMotion);

} // namespace BorderBeamKit
