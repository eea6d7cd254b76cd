#pragma once

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/JSONCodingContext.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace Foundation {

// Reads JSON text into values. Malformed text, a container inside more than 512 others, anything after the
// value (a NUL byte too) and values of the wrong kind throw `DecodingError`; errors that a value's own
// `from_json` throws (a record's lookup failure) pass through unchanged.
class JSONDecoder {
public:
    DateCodingStrategy dateDecodingStrategy = DateCodingStrategy::secondsSinceReferenceDate;

    template <class T> T decode(std::string_view text) const { return decodeValue<T>(parse(text)); }
    template <class T> T decode(const Data& data) const { return decode<T>(data.view()); }

    // Reads a parsed value through its `from_json`, with this decoder's date strategy in charge.
    template <class T> T decodeValue(const nlohmann::json& json) const {
        JSONCodingScope scope(JSONCodingContext{dateDecodingStrategy});
        try {
            return json.get<T>();
        } catch (const nlohmann::json::exception& error) {
            throw DecodingError(DecodingError::Kind::typeMismatch, error.what());
        }
    }

    // Parses the text alone, in time linear in its length.
    static nlohmann::json parse(std::string_view text);
    // The same, but a container more than `maximumLevels` deep (the outermost is level 1) makes the text
    // malformed: for readers whose values are built recursively.
    static nlohmann::json parse(std::string_view text, std::size_t maximumLevels);
};

} // namespace Foundation
