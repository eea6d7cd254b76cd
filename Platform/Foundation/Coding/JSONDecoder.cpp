#include "Platform/Foundation/Coding/JSONDecoder.hpp"

namespace Foundation {
namespace {
constexpr int maximumDepth = 512;
} // namespace

nlohmann::json JSONDecoder::parse(std::string_view text) {
    bool tooDeep = false;
    auto limitDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (depth > maximumDepth && (event == nlohmann::json::parse_event_t::object_start ||
                                     event == nlohmann::json::parse_event_t::array_start)) {
            tooDeep = true;
        }
        return !tooDeep;
    };
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text.begin(), text.end(), limitDepth);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            std::string("The given data was not valid JSON: ") + error.what());
    }
    if (tooDeep) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "The given data was not valid JSON: nesting is too deep.");
    }
    return json;
}

} // namespace Foundation
