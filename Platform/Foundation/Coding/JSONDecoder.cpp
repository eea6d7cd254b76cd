#include "Platform/Foundation/Coding/JSONDecoder.hpp"

#include "Platform/Foundation/Coding/JSONTextScanner.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Foundation {
namespace {

thread_local const void* currentNumberTexts = nullptr;

std::string pointerToken(const std::string& key) {
    std::string token;
    for (char c : key) {
        if (c == '~') {
            token += "~0";
        } else if (c == '/') {
            token += "~1";
        } else {
            token.push_back(c);
        }
    }
    return token;
}

std::string shortestNumberText(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Builds the value from the parser's events, one step per event, so reading stays linear in the text. A
// container opened too deep is not built, nor is anything after it; the parser still reads the text to its
// end, so text that is malformed further on is reported as malformed rather than as too deep. When asked, it
// notes the text of every number that a writer would write back differently from how it was read.
template <class NumberTexts> class DepthLimitedBuilder {
public:
    using json = nlohmann::json;

    DepthLimitedBuilder(json& root, std::size_t maximumLevels, NumberTexts* numbers)
        : root_(root), maximumLevels_(maximumLevels), numbers_(numbers) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return add(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        if (numbers_ && !tooDeep_ && text != shortestNumberText(value)) {
            numbers_->push_back({pointerToNext(), value, text});
        }
        return add(value);
    }
    // The parser clears its buffer before the next token, so the text can be taken.
    bool string(json::string_t& value) { return add(std::move(value)); }
    bool binary(json::binary_t& value) { return add(std::move(value)); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool key(json::string_t& name) {
        if (!tooDeep_) {
            if (numbers_) {
                keys_.back() = name;
            }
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
    // Where the next value goes, as a JSON pointer.
    std::string pointerToNext() const {
        std::string pointer;
        for (std::size_t level = 0; level < open_.size(); ++level) {
            const json* container = open_[level];
            pointer.push_back('/');
            if (container->is_array()) {
                // Below the innermost level the open container is the array's last element.
                auto index = container->size() - (level + 1 < open_.size() ? 1 : 0);
                pointer += std::to_string(index);
            } else {
                pointer += pointerToken(keys_[level]);
            }
        }
        return pointer;
    }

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
        if (numbers_) {
            keys_.emplace_back();
        }
        return true;
    }

    bool close() {
        if (!tooDeep_) {
            open_.pop_back();
            if (numbers_) {
                keys_.pop_back();
            }
        }
        return true;
    }

    json& root_;
    const std::size_t maximumLevels_;
    std::vector<json*> open_;
    NumberTexts* numbers_;
    // The member name of each open object, kept only while numbers are noted.
    std::vector<std::string> keys_;
    json* member_ = nullptr;
    bool tooDeep_ = false;
};

// Reads well-formed text straight into a builder's events, the same events the library's parser gives, at a
// fraction of its cost: it keeps no copy of each token for error messages and copies text in runs. Anything
// the scanner does not read itself makes it give up with `NotRead`; the library's parser then reads the text
// anew, so its values and its error messages stay the reference.
class CommonTextReader {
public:
    using NotRead = JSONTextScanner::NotRead;

    explicit CommonTextReader(std::string_view text) : scanner_(text) {}

    template <class Builder> void read(Builder& builder) {
        // For each open container whether it is an object; a loop rather than recursion, as deep as the text.
        std::vector<bool> open;
        bool opened = value(builder, open);
        while (!open.empty()) {
            if (opened) {
                opened = value(builder, open);
                continue;
            }
            char c = scanner_.peek();
            scanner_.skipPeeked();
            if (c == ',') {
                if (open.back()) {
                    key(builder);
                }
                opened = value(builder, open);
            } else if (c == '}' && open.back()) {
                open.pop_back();
                builder.end_object();
            } else if (c == ']' && !open.back()) {
                open.pop_back();
                builder.end_array();
            } else {
                throw NotRead{};
            }
        }
        if (!scanner_.atEnd()) {
            throw NotRead{};
        }
    }

private:
    // Reads one value; true when it opened a container with something in it (an object's first key read),
    // whose first value comes next.
    template <class Builder> bool value(Builder& builder, std::vector<bool>& open) {
        switch (scanner_.peek()) {
        case '{':
            scanner_.skipPeeked();
            builder.start_object(static_cast<std::size_t>(-1));
            if (scanner_.take('}')) {
                builder.end_object();
                return false;
            }
            open.push_back(true);
            key(builder);
            return true;
        case '[':
            scanner_.skipPeeked();
            builder.start_array(static_cast<std::size_t>(-1));
            if (scanner_.take(']')) {
                builder.end_array();
                return false;
            }
            open.push_back(false);
            return true;
        case '"': {
            std::string text = takeString();
            builder.string(text);
            return false;
        }
        case 't':
            scanner_.word("true");
            builder.boolean(true);
            return false;
        case 'f':
            scanner_.word("false");
            builder.boolean(false);
            return false;
        case 'n':
            scanner_.word("null");
            builder.null();
            return false;
        default:
            number(builder);
            return false;
        }
    }

    template <class Builder> void key(Builder& builder) {
        std::string name = takeString();
        scanner_.expect(':');
        builder.key(name);
    }

    std::string takeString() {
        std::string storage;
        auto text = scanner_.string(storage);
        if (text.data() == storage.data()) {
            return storage;
        }
        return std::string(text);
    }

    template <class Builder> void number(Builder& builder) {
        auto number = scanner_.number();
        switch (number.kind) {
        case JSONTextScanner::Number::Kind::real:
            builder.number_float(number.real, std::string(number.text));
            break;
        case JSONTextScanner::Number::Kind::nonNegative:
            builder.number_unsigned(number.magnitude);
            break;
        case JSONTextScanner::Number::Kind::negative:
            builder.number_integer(number.negative);
            break;
        }
    }

    JSONTextScanner scanner_;
};

DecodingError notValidJSON(const std::string& detail) {
    return DecodingError(DecodingError::Kind::dataCorrupted, "The given data was not valid JSON: " + detail);
}

} // namespace

nlohmann::json JSONDecoder::parse(std::string_view text) {
    return parse(text, maximumDepth + 1);
}

nlohmann::json JSONDecoder::parse(std::string_view text, std::size_t maximumLevels) {
    return parse(text, maximumLevels, nullptr);
}

nlohmann::json JSONDecoder::parse(std::string_view text, std::size_t maximumLevels, NumberTexts* numbers) {
    nlohmann::json json;
    bool tooDeep = false;
    try {
        DepthLimitedBuilder<NumberTexts> builder(json, maximumLevels, numbers);
        CommonTextReader(text).read(builder);
        tooDeep = builder.tooDeep();
    } catch (const CommonTextReader::NotRead&) {
        json = nullptr;
        if (numbers) {
            numbers->clear();
        }
        DepthLimitedBuilder<NumberTexts> builder(json, maximumLevels, numbers);
        try {
            nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
        } catch (const nlohmann::json::exception& error) {
            throw notValidJSON(error.what());
        }
        tooDeep = builder.tooDeep();
    }
    if (tooDeep) {
        throw notValidJSON("nesting is too deep.");
    }
    // The parser takes a NUL byte for the end of the text; whatever follows the value is refused, that byte
    // too.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw notValidJSON("unexpected text after the value at byte " + std::to_string(nul) + ".");
    }
    return json;
}

JSONDecoder::NumberTextScope::NumberTextScope(const nlohmann::json& root, const NumberTexts& numbers)
    : previous_(static_cast<const NumberTextScope*>(currentNumberTexts)) {
    for (const auto& number : numbers) {
        // A key written twice keeps its last value: a text noted for an earlier one must not stand for it.
        const auto* node = root.contains(nlohmann::json::json_pointer(number.pointer))
                               ? &root.at(nlohmann::json::json_pointer(number.pointer))
                               : nullptr;
        if (node && node->is_number_float() && node->get<double>() == number.value) {
            texts_.emplace_back(node, number.text);
        }
    }
    currentNumberTexts = this;
}

JSONDecoder::NumberTextScope::~NumberTextScope() { currentNumberTexts = previous_; }

std::optional<std::string_view> JSONDecoder::NumberTextScope::find(const nlohmann::json& number) const {
    for (const auto& [node, text] : texts_) {
        if (node == &number) {
            return text;
        }
    }
    return previous_ ? previous_->find(number) : std::nullopt;
}

std::optional<std::string_view> JSONDecoder::numberTextAsRead(const nlohmann::json& number) {
    const auto* scope = static_cast<const NumberTextScope*>(currentNumberTexts);
    if (!scope || !number.is_number_float()) {
        return std::nullopt;
    }
    return scope->find(number);
}

} // namespace Foundation
