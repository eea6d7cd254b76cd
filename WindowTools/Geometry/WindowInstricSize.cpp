/*
 * Turns a pair of optional size limits into text for messages and into a hash, keeping an unknown
 * limit distinct from zero in both.
 */
#include "WindowTools/Geometry/WindowInstricSize.hpp"

#include "WindowTools/Support/Hasher.hpp"

#include <charconv>
#include <cmath>

namespace WindowTools {

namespace {

// A double in its shortest round-trip form, always with a fraction or an exponent: "800.0", "0.5", "1e+16".
std::string shortestDescription(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    double magnitude = std::abs(value);
    // Below 2 to the power 53 and down to 0.0001 plain digits are used, outside that an exponent,
    // so 1e16 becomes "1e+16".
    bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // Shortest fixed output drops the fraction of a whole number, so "800" gets its ".0" here.
    if (fixed && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string describe(const std::optional<CGFloat>& value) { return value ? shortestDescription(*value) : "nil"; }

} // namespace

// A known width of 800 with no known height reads "instric(w:800.0 h:nil)".
std::string WindowInstricSize::description() const {
    return "instric(w:" + describe(instricWidth) + " h:" + describe(instricHeight) + ")";
}

} // namespace WindowTools

std::size_t std::hash<WindowTools::WindowInstricSize>::operator()(const WindowTools::WindowInstricSize& size) const noexcept {
    WindowTools::Hasher hasher;
    // The marker 0 or 1 goes in before any value, so an absent limit and a limit of zero feed the
    // hasher differently. Width comes before height, so swapped limits are also fed in a different
    // order.
    for (const auto& dimension : {size.instricWidth, size.instricHeight}) {
        if (!dimension) {
            hasher.combine(0);
        } else {
            hasher.combine(1);
            // Negative zero hashes as zero, as it compares equal.
            hasher.combine(*dimension == 0 ? 0.0 : *dimension);
        }
    }
    return hasher.finalize();
}
