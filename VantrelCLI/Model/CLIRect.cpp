/*
 * Moves rectangles between memory and their nested-pair form along two routes: a parsed JSON
 * value, or text handled in place. Both writers put position before size. The value reader checks
 * shape and throws a DecodingError, while the text reader expects each bracket and comma where the
 * form has it.
 */
#include "VantrelCLI/Model/CLIRect.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "VantrelCLI/Model/WireTextReading.hpp"

#include <string>

namespace VantrelCLI {
namespace {

// One number of a rectangle's list, read as the platform reads its rectangles: by position, so elements after
// the ones it needs are ignored.
double element(const nlohmann::json& list, std::size_t index) {
    // The order of the tests matters: the size check keeps the index in range before the unchecked
    // const subscript runs.
    if (!list.is_array() || list.size() <= index || !list[index].is_number()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        "Expected a number at position " + std::to_string(index) + " of " +
                                            list.dump() + ".");
    }
    return list[index].get<double>();
}

// Returns a reference into `rect`, so the parsed value must outlive it. Only presence is checked
// here; element checks what the entry holds.
const nlohmann::json& pair(const nlohmann::json& rect, std::size_t index) {
    if (!rect.is_array() || rect.size() <= index) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        "Expected a rectangle as [[x, y], [width, height]].");
    }
    return rect[index];
}

} // namespace

void to_json(nlohmann::json& json, const CLIRect& rect) {
    json = nlohmann::json::array({nlohmann::json::array({rect.origin.x, rect.origin.y}),
                                  nlohmann::json::array({rect.size.width, rect.size.height})});
}

void writeJSONText(Foundation::JSONTextWriter& out, const CLIRect& rect) {
    out.beginArray();
    out.beginArray();
    out.number(rect.origin.x);
    out.number(rect.origin.y);
    out.endArray();
    out.beginArray();
    out.number(rect.size.width);
    out.number(rect.size.height);
    out.endArray();
    out.endArray();
}

void from_json(const nlohmann::json& json, CLIRect& rect) {
    const auto& origin = pair(json, 0);
    const auto& size = pair(json, 1);
    // All four numbers are read before the assignment, so a throw leaves `rect` as it was. [[10,
    // 20, 5], [300, 400]] gives origin 10, 20 and size 300 by 400; the 5 is ignored.
    rect = CLIRect::make(element(origin, 0), element(origin, 1), element(size, 0), element(size, 1));
}

void readJSONText(wire::TextInput& in, CLIRect& rect) {
    // Expects the closing bracket right after the second number, so a third element does not fit
    // this form. Values land in the fields as they are read.
    auto pair = [&in](double& first, double& second) {
        in.open('[');
        wire::readText(in, first);
        in.scanner.expect(',');
        wire::readText(in, second);
        in.scanner.expect(']');
        in.close();
    };
    in.open('[');
    pair(rect.origin.x, rect.origin.y);
    in.scanner.expect(',');
    pair(rect.size.width, rect.size.height);
    in.scanner.expect(']');
    in.close();
}

} // namespace VantrelCLI
