/*
 * Resolves two colours in one environment and interpolates channel by channel; the wrappers only
 * arrange the arguments.
 */
#include "Utils/Color/Color+Mixing.hpp"

namespace Utils {

SwiftUI::Color mixColors(const SwiftUI::Color& from, const SwiftUI::Color& toward, double fraction,
                         const SwiftUI::EnvironmentValues& environment) {
    // A NaN fraction fails the first comparison and becomes 0.
    double t = fraction > 0 ? (fraction > 1 ? 1 : fraction) : 0;
    auto a = from.resolve(environment);
    auto b = toward.resolve(environment);
    // With t at 0.25, a channel going from 0.2 to 0.6 gives 0.2 × 0.75 + 0.6 × 0.25 = 0.3.
    auto channel = [t](float start, float end) {
        return static_cast<double>(start) * (1 - t) + static_cast<double>(end) * t;
    };
    return SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, channel(a.red, b.red), channel(a.green, b.green),
                          channel(a.blue, b.blue), 1);
}

SwiftUI::Color mixed(const SwiftUI::Color& first, const SwiftUI::Color& second,
                     const SwiftUI::EnvironmentValues& environment, double fraction) {
    return mixColors(first, second, fraction, environment);
}

SwiftUI::Color blend(const SwiftUI::Color& overlay, const SwiftUI::EnvironmentValues& environment,
                     const SwiftUI::Color& base, double fraction) {
    // The base is the starting colour, so the two colours swap places.
    return mixColors(base, overlay, fraction, environment);
}

} // namespace Utils
