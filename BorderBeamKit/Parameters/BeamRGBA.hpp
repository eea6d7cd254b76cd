#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace BorderBeamKit {

// A colour read from the parameter file's colour text: red, green and blue on 0…1, alpha as written.
struct BeamRGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;

    // "transparent", or "rgb(r, g, b)" / "rgba(r, g, b, a)" with red, green and blue on 0…255 and alpha as
    // written; spaces and tabs around the text and its numbers are ignored. Numbers read as the C library reads
    // them in the C locale, whatever the process locale. Nothing is clamped. Nothing for anything else.
    static std::optional<BeamRGBA> parse(std::string_view text);

    friend bool operator==(const BeamRGBA&, const BeamRGBA&) = default;
};

// A whole text read as a number by the C library's rules in the C locale; nothing when the text is empty or
// something is left over.
std::optional<double> beamNumber(std::string_view text);

// "50% 25%" → (0.5, 0.25): two space-separated parts, each without its "%" signs divided by 100. Anything but two
// parts gives (0, 0); a part that does not read gives 0.
std::pair<double, double> beamPercentPair(std::string_view text);
// "24px 12px" → (24, 12): the same with "px" removed and no division.
std::pair<double, double> beamSizePair(std::string_view text);

} // namespace BorderBeamKit
