#include "VantrelCLI/Model/CLIRect.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

namespace VantrelCLI {
namespace {

// One [a, b] pair of numbers.
void readPair(const nlohmann::json& json, double& first, double& second) {
    if (!json.is_array() || json.size() != 2 || !json[0].is_number() || !json[1].is_number()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        "Expected a pair of numbers but found " + json.dump() + ".");
    }
    first = json[0].get<double>();
    second = json[1].get<double>();
}

} // namespace

void to_json(nlohmann::json& json, const CLIRect& rect) {
    json = nlohmann::json::array({nlohmann::json::array({rect.origin.x, rect.origin.y}),
                                  nlohmann::json::array({rect.size.width, rect.size.height})});
}

void from_json(const nlohmann::json& json, CLIRect& rect) {
    if (!json.is_array() || json.size() != 2) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        "Expected a rectangle as [[x, y], [width, height]].");
    }
    CLIRect read;
    readPair(json[0], read.origin.x, read.origin.y);
    readPair(json[1], read.size.width, read.size.height);
    rect = read;
}

} // namespace VantrelCLI
