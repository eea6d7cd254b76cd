#pragma once

#include "Platform/Foundation/Coding/JSONCodingContext.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// Turns values into JSON text the way the platform's encoder writes it: compact by default; pretty printed
// with two-space indentation and `"key" : value`; keys always in sorted order; "/" escaped as "\/" unless
// `withoutEscapingSlashes`; numbers in their shortest round-trip form (3.0 is written 3). Non-finite numbers
// and text that is not UTF-8 throw `EncodingError`.
class JSONEncoder {
public:
    struct OutputFormatting {
        bool prettyPrinted = false;
        // Keys are always sorted (objects are ordered maps); kept so call sites state what they rely on.
        bool sortedKeys = false;
        bool withoutEscapingSlashes = false;
        // Numbers of a value being decoded are written as they were read (see
        // `JSONDecoder::numberTextAsRead`).
        bool numbersAsRead = false;
    };

    OutputFormatting outputFormatting;
    DateCodingStrategy dateEncodingStrategy = DateCodingStrategy::secondsSinceReferenceDate;

    // Encodes through the value's `to_json`, with this encoder's date strategy in charge.
    template <class T> Data encode(const T& value) const { return Data(encodeToString(value)); }
    template <class T> std::string encodeToString(const T& value) const {
        nlohmann::json json;
        {
            JSONCodingScope scope(JSONCodingContext{dateEncodingStrategy});
            json = value;
        }
        return write(json);
    }

    // Writes an already built JSON value in this encoder's style.
    std::string write(const nlohmann::json& json) const;
};

// Writes JSON text piece by piece in an encoder's style, for values that write themselves without building a
// tree first; the text is the same as `JSONEncoder::write` gives for the tree of the same pieces. The writer
// of an object gives its keys in sorted order.
class JSONTextWriter {
public:
    JSONTextWriter(const JSONEncoder::OutputFormatting& options, std::string& out)
        : options_(options), out_(out) {}

    // A built value in the next place.
    void value(const nlohmann::json& json);
    void string(std::string_view text);

    void beginObject();
    void number(double value);
    // The same text as the value built from each.
    void boolean(bool value);
    void integer(std::int64_t value);
    void integer(std::uint64_t value);
    void key(std::string_view name);
    // A name of ASCII letters, digits and underscores only, which no style escapes.
    void plainKey(std::string_view name);
    // The same, with the text the compact style writes for it after a comma (`,"name":`) made beforehand.
    void plainKey(std::string_view name, std::string_view compactText);
    void endObject();
    void beginArray();
    void endArray();

private:
    struct Container {
        bool object;
        bool empty;
    };

    // The comma and line break before a value in an array.
    void beforeValue();
    void separate(Container& container);
    void close(char bracket);

    // The open containers: in the writer itself to the depth messages reach (a writer is made per message),
    // on the heap past it.
    static constexpr std::size_t inlineDepth = 16;
    Container& innermost() { return depth_ <= inlineDepth ? inline_[depth_ - 1] : deeper_.back(); }
    void push(Container container);
    void pop();

    const JSONEncoder::OutputFormatting& options_;
    std::string& out_;
    std::size_t depth_ = 0;
    std::array<Container, inlineDepth> inline_;
    std::vector<Container> deeper_;
};

} // namespace Foundation
