/*
 * Turns the short texts of the parameter file into numbers: colours, percentage pairs and pixel
 * pairs. The readers cut a text into pieces with split and hand each piece to beamNumber, which
 * refuses a text that is not a number to its last character. They differ in what a failed piece
 * means: the pair readers put 0 in its place, while the colour reader drops it and gives nothing
 * when fewer than three numbers remain.
 */
#include "BorderBeamKit/Parameters/BeamRGBA.hpp"

#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

namespace BorderBeamKit {

namespace {

// The C locale as an object, so reading never depends on the process locale.
locale_t cLocale() {
    // Made once, on first use, and kept for the life of the process, so callers must not free it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Empty pieces are dropped, so repeated, leading and trailing separators do not count:
        // "50%  25%" with two spaces still gives two pieces.
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// The unit must not be empty: find would then match at start each time and the loop would not move
// on.
std::string removingAll(std::string_view text, std::string_view unit) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(unit, start);
        if (found == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, found - start));
        start = found + unit.size();
    }
}

std::pair<double, double> unitPair(std::string_view text, std::string_view unit, double divisor) {
    auto pieces = split(text, ' ');
    if (pieces.size() != 2) {
        return {0, 0};
    }
    auto value = [&](std::string_view piece) { return beamNumber(removingAll(piece, unit)).value_or(0) / divisor; };
    return {value(pieces[0]), value(pieces[1])};
}

} // namespace

std::optional<double> beamNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // strtod_l needs a terminating zero, which a string_view does not promise.
    std::string terminated(text);
    char* end = nullptr;
    double value = strtod_l(terminated.c_str(), &end, cLocale());
    // The first test catches a text that does not begin with a number, the second one with
    // something left after it, such as "12px".
    if (end == terminated.c_str() || end != terminated.c_str() + terminated.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<BeamRGBA> BeamRGBA::parse(std::string_view text) {
    std::string trimmed = Foundation::trimmingWhitespaces(text);
    if (trimmed == "transparent") {
        return BeamRGBA{0, 0, 0, 0};
    }
    if (!trimmed.starts_with("rgb")) {
        return std::nullopt;
    }
    std::string_view inside;
    if (auto open = trimmed.find('('); open != std::string::npos) {
        inside = std::string_view(trimmed).substr(open + 1);
    }
    // The last character goes whatever it is: in a well-formed text, the closing parenthesis.
    if (!inside.empty()) {
        inside.remove_suffix(1);
    }
    std::vector<double> numbers;
    for (auto piece : split(inside, ',')) {
        if (auto number = beamNumber(Foundation::trimmingWhitespaces(piece))) {
            numbers.push_back(*number);
        }
    }
    if (numbers.size() < 3) {
        return std::nullopt;
    }
    // "rgb(255, 0, 51)" gives 1, 0, 0.2 and alpha 1. A fourth number becomes the alpha without
    // division, and further ones are ignored.
    return BeamRGBA{numbers[0] / 255, numbers[1] / 255, numbers[2] / 255, numbers.size() == 3 ? 1.0 : numbers[3]};
}

std::pair<double, double> beamPercentPair(std::string_view text) {
    return unitPair(text, "%", 100);
}

std::pair<double, double> beamSizePair(std::string_view text) {
    return unitPair(text, "px", 1);
}

} // namespace BorderBeamKit
