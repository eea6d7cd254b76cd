#include "Platform/Foundation/Coding/JSONDecoder.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Foundation {
namespace {

// A container opened inside more containers than this is refused.
constexpr std::size_t maximumDepth = 512;

// Builds the value from the parser's events, one step per event, so reading stays linear in the text. A
// container opened too deep is not built, nor is anything after it; the parser still reads the text to its
// end, so text that is malformed further on is reported as malformed rather than as too deep.
class DepthLimitedBuilder {
public:
    using json = nlohmann::json;

    DepthLimitedBuilder(json& root, std::size_t maximumLevels) : root_(root), maximumLevels_(maximumLevels) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return add(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
    // The parser clears its buffer before the next token, so the text can be taken.
    bool string(json::string_t& value) { return add(std::move(value)); }
    bool binary(json::binary_t& value) { return add(std::move(value)); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool key(json::string_t& name) {
        if (!tooDeep_) {
            // The last of repeated names wins, as in the plain parser.
            member_ = &(*open_.back())[std::move(name)];
        }
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    template <class Value> json* place(Value&& value) {
        if (open_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(json(std::forward<Value>(value)));
            return &parent.back();
        }
        *member_ = json(std::forward<Value>(value));
        return member_;
    }

    template <class Value> bool add(Value&& value) {
        if (!tooDeep_) {
            place(std::forward<Value>(value));
        }
        return true;
    }

    bool open(json::value_t kind) {
        if (tooDeep_) {
            return true;
        }
        if (open_.size() >= maximumLevels_) {
            tooDeep_ = true;
            return true;
        }
        open_.push_back(place(kind));
        return true;
    }

    bool close() {
        if (!tooDeep_) {
            open_.pop_back();
        }
        return true;
    }

    json& root_;
    const std::size_t maximumLevels_;
    std::vector<json*> open_;
    json* member_ = nullptr;
    bool tooDeep_ = false;
};

DecodingError notValidJSON(const std::string& detail) {
    return DecodingError(DecodingError::Kind::dataCorrupted, "The given data was not valid JSON: " + detail);
}

} // namespace

nlohmann::json JSONDecoder::parse(std::string_view text) {
    return parse(text, maximumDepth + 1);
}

nlohmann::json JSONDecoder::parse(std::string_view text, std::size_t maximumLevels) {
    nlohmann::json json;
    DepthLimitedBuilder builder(json, maximumLevels);
    try {
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& error) {
        throw notValidJSON(error.what());
    }
    if (builder.tooDeep()) {
        throw notValidJSON("nesting is too deep.");
    }
    // The parser takes a NUL byte for the end of the text; whatever follows the value is refused, that byte
    // too.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw notValidJSON("unexpected text after the value at byte " + std::to_string(nul) + ".");
    }
    return json;
}

} // namespace Foundation
