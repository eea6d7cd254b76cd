#pragma once

#include "VantrelCLI/Model/RawValueEnumeration.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include "Platform/Foundation/Coding/JSONCodingContext.hpp"
#include "Platform/Foundation/Coding/JSONTextScanner.hpp"
#include "coding-support/Keys/AlternativeKey.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace VantrelCLI::wire {

// Reading a message straight from its text into the wire records, for text of the shape the writer gives:
// every key one of the record's own, once, and every value of exactly its field's kind. Anything else (a
// null, a key under another spelling or unknown, a number of another kind, a value its type's own reading
// would refuse, text the scanner leaves to the library) throws `NotRead`, and the caller reads the text
// through its JSON tree instead, so values, defaults and error messages stay that path's.
struct TextInput {
    using NotRead = Foundation::JSONTextScanner::NotRead;

    TextInput(std::string_view text, std::size_t maximumLevels)
        : scanner(text), maximumLevels(maximumLevels) {}

    // Opens a container at the next character; deeper than the tree path allows is left to it.
    void open(char bracket) {
        scanner.expect(bracket);
        if (++levels > maximumLevels) {
            throw NotRead{};
        }
    }
    void close() { --levels; }

    Foundation::JSONTextScanner scanner;
    // Text of strings with escapes.
    std::string scratch;
    std::size_t levels = 0;
    const std::size_t maximumLevels;
};

template <class T> void readText(TextInput& in, T& value);

template <class T> struct IsOptionalValue : std::false_type {};
template <class T> struct IsOptionalValue<std::optional<T>> : std::true_type {};

// Whether the tree path reads every field of `Record` under its own key alone when the text holds only the
// record's keys: no key twice, and no field's other spelling another field's key.
template <WireRecord Record> bool readsUnderOwnKeys() {
    static const bool own = [] {
        for (std::size_t index = 0; index < Record::codingKeys.size(); ++index) {
            auto variant = CodingSupport::alternativeKey(Record::codingKeys[index]);
            for (std::size_t other = 0; other < Record::codingKeys.size(); ++other) {
                if (other != index && (Record::codingKeys[other] == Record::codingKeys[index] ||
                                       (variant && *variant == Record::codingKeys[other]))) {
                    return false;
                }
            }
        }
        return true;
    }();
    return own;
}

template <WireRecord Record> void readRecordText(TextInput& in, Record& record) {
    constexpr std::size_t count = Record::codingKeys.size();
    using Fields = decltype(Record::codingFields(record));
    using FieldReader = void (*)(TextInput&, Fields&);
    static constexpr std::array<FieldReader, count> readers =
        []<std::size_t... Index>(std::index_sequence<Index...>) {
        return std::array<FieldReader, count>{
            +[](TextInput& in, Fields& fields) { readText(in, std::get<Index>(fields)); }...};
    }
    (std::make_index_sequence<count>{});
    // What a field absent from the text becomes: an optional nothing, anything else its default.
    static constexpr std::array<FieldReader, count> absent =
        []<std::size_t... Index>(std::index_sequence<Index...>) {
        return std::array<FieldReader, count>{+[](TextInput&, Fields& fields) {
            auto& field = std::get<Index>(fields);
            if constexpr (IsOptionalValue<std::remove_cvref_t<decltype(field)>>::value) {
                field.reset();
            }
        }...};
    }
    (std::make_index_sequence<count>{});
    if (!readsUnderOwnKeys<Record>()) {
        throw TextInput::NotRead{};
    }

    // The writer gives the keys in sorted order, so the next key is most often the one after the last in it.
    const auto& order = keyOrder<Record>();

    // Read in place: every value read here is freshly made (see `readText`), and a text that does not read
    // throws the whole value away.
    auto fields = Record::codingFields(record);
    std::array<bool, count> seen{};
    in.open('{');
    if (!in.scanner.take('}')) {
        std::size_t next = 0;
        do {
            std::size_t index = count;
            if (next < count && order.plainKeys &&
                in.scanner.takePlainString(Record::codingKeys[order.sorted[next]])) {
                index = order.sorted[next];
            } else {
                auto key = in.scanner.string(in.scratch);
                for (std::size_t candidate = 0; index == count && candidate < count; ++candidate) {
                    if (Record::codingKeys[candidate] == key) {
                        index = candidate;
                    }
                }
            }
            if (index == count || seen[index]) {
                throw TextInput::NotRead{};
            }
            seen[index] = true;
            next = order.rank[index] + 1;
            in.scanner.expect(':');
            readers[index](in, fields);
        } while (in.scanner.take(','));
        in.scanner.expect('}');
    }
    in.close();
    for (std::size_t index = 0; index < count; ++index) {
        if (!seen[index]) {
            absent[index](in, fields);
        }
    }
}

// A value of exactly the kind its type's strict reading takes; `value` is freshly made.
template <class T> void readText(TextInput& in, T& value) {
    using NotRead = TextInput::NotRead;
    auto& scanner = in.scanner;
    if constexpr (requires { readJSONText(in, value); }) {
        readJSONText(in, value);
    } else if constexpr (WireRecord<T>) {
        readRecordText(in, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        value.assign(scanner.string(in.scratch));
    } else if constexpr (std::is_same_v<T, bool>) {
        if (scanner.peek() == 't') {
            scanner.word("true");
            value = true;
        } else {
            scanner.word("false");
            value = false;
        }
    } else if constexpr (std::is_integral_v<T>) {
        auto number = scanner.number();
        using Kind = Foundation::JSONTextScanner::Number::Kind;
        if (number.kind == Kind::nonNegative && std::in_range<T>(number.magnitude)) {
            value = static_cast<T>(number.magnitude);
        } else if (number.kind == Kind::negative && std::in_range<T>(number.negative)) {
            value = static_cast<T>(number.negative);
        } else {
            throw NotRead{};
        }
    } else if constexpr (std::is_same_v<T, double>) {
        auto number = scanner.number();
        using Kind = Foundation::JSONTextScanner::Number::Kind;
        value = number.kind == Kind::real          ? number.real
                : number.kind == Kind::nonNegative ? static_cast<double>(number.magnitude)
                                                   : static_cast<double>(number.negative);
    } else if constexpr (RawValueEnumeration<T>) {
        auto matched = fromRawValue<T>(scanner.string(in.scratch));
        if (!matched) {
            throw NotRead{};
        }
        value = *matched;
    } else if constexpr (IsOptionalValue<T>::value) {
        readText(in, value.emplace());
    } else if constexpr (IsList<T>::value) {
        value.clear();
        in.open('[');
        if (!scanner.take(']')) {
            do {
                readText(in, value.emplace_back());
            } while (scanner.take(','));
            scanner.expect(']');
        }
        in.close();
    } else if constexpr (requires(const nlohmann::json& json) { json.get<T>(); }) {
        // Other values read from text (identifiers, dates) by their own reading, which must take it.
        if (scanner.peek() != '"') {
            throw NotRead{};
        }
        try {
            value = nlohmann::json(std::string(scanner.string(in.scratch))).get<T>();
        } catch (...) {
            throw NotRead{};
        }
    } else {
        throw NotRead{};
    }
}

// `text` read as a `T` the way the tree path reads it with `dateStrategy` in charge, or nothing when the text
// is not of the common shape.
template <class T>
std::optional<T> readMessageText(std::string_view text, std::size_t maximumLevels,
                                 Foundation::DateCodingStrategy dateStrategy) {
    Foundation::JSONCodingScope scope(Foundation::JSONCodingContext{dateStrategy});
    try {
        TextInput in(text, maximumLevels);
        std::optional<T> value(std::in_place);
        readText(in, *value);
        if (!in.scanner.atEnd()) {
            return std::nullopt;
        }
        return value;
    } catch (const TextInput::NotRead&) {
        return std::nullopt;
    }
}

} // namespace VantrelCLI::wire
