#pragma once

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/JSONCodingContext.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Foundation {

// Reads JSON text into values. Malformed text, a container inside more than 512 others, anything after the
// value (a NUL byte too) and values of the wrong kind throw `DecodingError`; errors that a value's own
// `from_json` throws (a record's lookup failure) pass through unchanged.
class JSONDecoder {
public:
    DateCodingStrategy dateDecodingStrategy = DateCodingStrategy::secondsSinceReferenceDate;

    // While the value decodes, the text of its numbers stays at hand (see `numberTextAsRead`).
    template <class T> T decode(std::string_view text) const {
        NumberTexts numbers;
        auto json = parse(text, maximumDepth + 1, &numbers);
        NumberTextScope scope(json, numbers);
        return decodeValue<T>(json);
    }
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

    // A number of the JSON text being decoded on this thread, as it was written there, when a writer would not
    // write it back the same way (more digits than a double keeps, or another form such as 2.50 or 1e3);
    // nothing otherwise, and outside a decode.
    static std::optional<std::string_view> numberTextAsRead(const nlohmann::json& number);

private:
    // Numbers whose text says more than their parsed value: where they are (a JSON pointer), value, text.
    struct NumberText {
        std::string pointer;
        double value;
        std::string text;
    };
    using NumberTexts = std::vector<NumberText>;

    static constexpr std::size_t maximumDepth = 512;
    static nlohmann::json parse(std::string_view text, std::size_t maximumLevels, NumberTexts* numbers);

    // Makes the texts of `root`'s numbers answer `numberTextAsRead` on this thread for a scope.
    class NumberTextScope {
    public:
        NumberTextScope(const nlohmann::json& root, const NumberTexts& numbers);
        ~NumberTextScope();
        NumberTextScope(const NumberTextScope&) = delete;
        NumberTextScope& operator=(const NumberTextScope&) = delete;

        std::optional<std::string_view> find(const nlohmann::json& number) const;

    private:
        std::vector<std::pair<const nlohmann::json*, std::string_view>> texts_;
        const NumberTextScope* previous_;
    };
};

} // namespace Foundation
