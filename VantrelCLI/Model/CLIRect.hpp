#pragma once

#include <nlohmann/json.hpp>

namespace Foundation {
class JSONTextWriter;
} // namespace Foundation

namespace VantrelCLI {

namespace wire {
struct TextInput;
} // namespace wire

// A rectangle in the global screen coordinates the companion reports: origin and size, as 64-bit floats. It
// has the shape of the platform's rectangle so that the two can be swapped. Equal when position and size are
// (a NaN never equals anything).
struct CLIRect {
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    Point origin;
    Size size;

    static constexpr CLIRect make(double x, double y, double width, double height) {
        return CLIRect{{x, y}, {width, height}};
    }

    friend bool operator==(const CLIRect&, const CLIRect&) = default;
};

// JSON form: [[x, y], [width, height]]; read as the platform reads its rectangles, elements past those are
// ignored.
void to_json(nlohmann::json& json, const CLIRect& rect);
void from_json(const nlohmann::json& json, CLIRect& rect);
// The same form written straight as text.
void writeJSONText(Foundation::JSONTextWriter& out, const CLIRect& rect);
// Read straight from text when it is exactly that form.
void readJSONText(wire::TextInput& in, CLIRect& rect);

} // namespace VantrelCLI
