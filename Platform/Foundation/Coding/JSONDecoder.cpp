#include "Platform/Foundation/Coding/JSONDecoder.hpp"

#include <charconv>
#include <cstdint>

namespace Foundation {
namespace {
constexpr std::size_t maximumDepth = 512;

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

// Builds the value from the parser's events, noting the text of every number that a writer would write back
// differently from how it was read.
template <class NumberTexts> class Builder {
public:
    Builder(nlohmann::json& root, NumberTexts* numbers) : root_(root), numbers_(numbers) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(std::int64_t value) { return add(value); }
    bool number_unsigned(std::uint64_t value) { return add(value); }
    bool number_float(double value, const std::string& text) {
        if (numbers_ && text != shortestText(value)) {
            numbers_->push_back({pointerToNext(), value, text});
        }
        return add(value);
    }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(nlohmann::json::binary_t& value) { return add(nlohmann::json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(nlohmann::json::object()); }
    bool key(std::string& key) {
        keys_.back() = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(nlohmann::json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
        error_ = error.what();
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    const std::optional<std::string>& error() const { return error_; }

private:
    static std::string shortestText(double value) {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }

    // Where the next value goes, as a JSON pointer.
    std::string pointerToNext() const {
        std::string pointer;
        for (std::size_t level = 0; level < open_.size(); ++level) {
            const auto* container = open_[level];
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

    nlohmann::json* place(nlohmann::json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        auto* container = open_.back();
        if (container->is_array()) {
            container->push_back(std::move(value));
            return &container->back();
        }
        auto& slot = (*container)[keys_.back()];
        slot = std::move(value);
        return &slot;
    }

    template <class V> bool add(V&& value) {
        place(nlohmann::json(std::forward<V>(value)));
        return true;
    }

    bool open(nlohmann::json container) {
        if (open_.size() > maximumDepth) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(place(std::move(container)));
        keys_.emplace_back();
        return true;
    }

    bool close() {
        open_.pop_back();
        keys_.pop_back();
        return true;
    }

    nlohmann::json& root_;
    NumberTexts* numbers_;
    std::vector<nlohmann::json*> open_;
    std::vector<std::string> keys_;
    bool tooDeep_ = false;
    std::optional<std::string> error_;
};

} // namespace

nlohmann::json JSONDecoder::parse(std::string_view text) { return parse(text, nullptr); }

nlohmann::json JSONDecoder::parse(std::string_view text, NumberTexts* numbers) {
    nlohmann::json json;
    Builder<NumberTexts> builder(json, numbers);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            std::string("The given data was not valid JSON: ") + error.what());
    }
    if (builder.tooDeep()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "The given data was not valid JSON: nesting is too deep.");
    }
    if (!parsed) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "The given data was not valid JSON: " + builder.error().value_or("parse error"));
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
