#pragma once

#include "Platform/SwiftUI/Color.hpp"

namespace Utils {

// The one colour mix: the opaque sRGB colour `fraction` of the way from `from` toward `toward`, both resolved
// in `environment` (each channel from × (1 − fraction) + toward × fraction; the fraction clamped to 0...1, a
// fraction that is not a number counts as 0). The inputs' opacities are ignored.
SwiftUI::Color mixColors(const SwiftUI::Color& from, const SwiftUI::Color& toward, double fraction,
                         const SwiftUI::EnvironmentValues& environment);

// The two older spellings, kept for their callers; both are `mixColors`.
// `first` at fraction 0, `second` at 1.
SwiftUI::Color mixed(const SwiftUI::Color& first, const SwiftUI::Color& second,
                     const SwiftUI::EnvironmentValues& environment, double fraction);
// The colour moved toward comes first: `base` at fraction 0, `overlay` at 1.
SwiftUI::Color blend(const SwiftUI::Color& overlay, const SwiftUI::EnvironmentValues& environment,
                     const SwiftUI::Color& base, double fraction);

} // namespace Utils
