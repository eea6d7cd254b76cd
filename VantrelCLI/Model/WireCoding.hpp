#pragma once

#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "VantrelCLI/Model/RawValueEnumeration.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"
#include "coding-support/Containers/StrictRead.hpp"
#include "coding-support/Keys/AlternativeKey.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace VantrelCLI {

// Text compares by canonical equivalence: a precomposed "é" equals "e" followed by a combining acute.
bool canonicallyEqual(std::string_view first, std::string_view second);
// The decomposed form under which canonically equivalent texts are the same bytes.
std::string canonicalForm(std::string_view text);
// `canonicalForm(text)` without a copy where it can: `text` itself when it is ASCII (its own form), else the
// form written into `storage`.
std::string_view canonicalView(std::string_view text, std::string& storage);
// Whether two entries are canonically equivalent.
bool containsDuplicates(const std::vector<std::string>& texts);
// Whether one of `ids` is canonically equivalent to `id`.
bool listsId(const std::vector<std::string>& ids, std::string_view id);

// A wire record lists its JSON keys (each the field's name) and ties its fields in the same order:
//     static constexpr std::array<std::string_view, N> codingKeys;
//     template <class Self> static auto codingFields(Self& self);   // std::tie of the N fields
// Reading, writing and equality below follow those two lists.
template <class Record>
concept WireRecord = requires(Record& record) {
    Record::codingKeys;
    Record::codingFields(record);
};

namespace wire {

// Equality field by field: text canonically, lists element by element, optionals equal when both are absent.
bool sameValue(const std::string& first, const std::string& second);
template <class T> bool sameValue(const T& first, const T& second);
template <class T> bool sameValue(const std::optional<T>& first, const std::optional<T>& second);
template <class T> bool sameValue(const std::vector<T>& first, const std::vector<T>& second);

template <class T> bool sameValue(const T& first, const T& second) {
    return first == second;
}

template <class T> bool sameValue(const std::optional<T>& first, const std::optional<T>& second) {
    if (first.has_value() != second.has_value()) {
        return false;
    }
    return !first || sameValue(*first, *second);
}

template <class T> bool sameValue(const std::vector<T>& first, const std::vector<T>& second) {
    if (first.size() != second.size()) {
        return false;
    }
    for (std::size_t index = 0; index < first.size(); ++index) {
        if (!sameValue(first[index], second[index])) {
            return false;
        }
    }
    return true;
}

template <WireRecord Record> bool sameFields(const Record& first, const Record& second) {
    auto left = Record::codingFields(first);
    auto right = Record::codingFields(second);
    return [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        return (sameValue(std::get<Index>(left), std::get<Index>(right)) && ...);
    }
    (std::make_index_sequence<Record::codingKeys.size()>{});
}

// A list counts only when every element reads; otherwise the name gives nothing.
template <class T>
std::optional<std::vector<T>> readWholeList(const nlohmann::json& object, std::string_view name) {
    auto entry = object.find(name);
    if (entry == object.end() || !entry->is_array()) {
        return std::nullopt;
    }
    std::vector<T> list;
    list.reserve(entry->size());
    std::string reason;
    for (const auto& element : *entry) {
        auto value = CodingSupport::detail::strictRead<T>(element, name, reason);
        if (!value) {
            return std::nullopt;
        }
        list.push_back(std::move(*value));
    }
    return list;
}

template <class T>
std::optional<std::vector<T>> readList(const CodingSupport::KeyedDecodingContainer& reader,
                                       std::string_view key) {
    if (auto list = readWholeList<T>(reader.json(), key)) {
        return list;
    }
    if (auto variant = CodingSupport::alternativeKey(key)) {
        return readWholeList<T>(reader.json(), *variant);
    }
    return std::nullopt;
}

// Reads one field in place: an optional becomes absent when nothing usable is found; any other field keeps
// the value it holds, which is its default.
template <class T> struct FieldReader {
    static void read(const CodingSupport::KeyedDecodingContainer& reader, std::string_view key, T& field) {
        if (auto value = reader.decodeForAlternativeKeys<std::optional<T>>({key})) {
            field = std::move(*value);
        }
    }
};
template <class T> struct FieldReader<std::optional<T>> {
    static void read(const CodingSupport::KeyedDecodingContainer& reader, std::string_view key,
                     std::optional<T>& field) {
        field = reader.decodeForAlternativeKeys<std::optional<T>>({key});
    }
};
template <class T> struct FieldReader<std::vector<T>> {
    static void read(const CodingSupport::KeyedDecodingContainer& reader, std::string_view key,
                     std::vector<T>& field) {
        if (auto list = readList<T>(reader, key)) {
            field = std::move(*list);
        }
    }
};
template <class T> struct FieldReader<std::optional<std::vector<T>>> {
    static void read(const CodingSupport::KeyedDecodingContainer& reader, std::string_view key,
                     std::optional<std::vector<T>>& field) {
        field = readList<T>(reader, key);
    }
};

} // namespace wire

// Reading fails only when the value is not an object; every field that finds nothing keeps its default.
template <WireRecord Record> void from_json(const nlohmann::json& json, Record& record) {
    CodingSupport::KeyedDecodingContainer reader(json);
    Record read{};
    auto fields = Record::codingFields(read);
    static_assert(std::tuple_size_v<decltype(fields)> == Record::codingKeys.size());
    [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        (wire::FieldReader<std::remove_cvref_t<std::tuple_element_t<Index, decltype(fields)>>>::read(
             reader, Record::codingKeys[Index], std::get<Index>(fields)),
         ...);
    }
    (std::make_index_sequence<Record::codingKeys.size()>{});
    record = std::move(read);
}

// Absent optionals are left out; every other field is written, defaults included.
template <WireRecord Record> void to_json(nlohmann::json& json, const Record& record) {
    json = nlohmann::json::object();
    CodingSupport::KeyedEncodingContainer writer(json);
    auto fields = Record::codingFields(record);
    [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        (writer.encodeForAlternativeKeys(std::get<Index>(fields), {Record::codingKeys[Index]}), ...);
    }
    (std::make_index_sequence<Record::codingKeys.size()>{});
}

namespace wire {

template <class T> struct IsList : std::false_type {};
template <class T> struct IsList<std::vector<T>> : std::true_type {};

template <class T> void writeText(Foundation::JSONTextWriter& out, const T& value);

// A field as `to_json` below writes it: an absent optional not at all. `compactKey` is the plain key as the
// compact style writes it after a comma (`,"key":`).
template <class T>
void writeFieldText(Foundation::JSONTextWriter& out, std::string_view key, std::string_view compactKey,
                    bool plainKey, const T& field) {
    if constexpr (CodingSupport::detail::IsOptional<T>::value) {
        if (field) {
            writeFieldText(out, key, compactKey, plainKey, *field);
        }
    } else {
        if (plainKey) {
            out.plainKey(key, compactKey);
        } else {
            out.key(key);
        }
        writeText(out, field);
    }
}

// A record's fields in the sorted order of their keys, the order of the written object's keys, and each
// field's place in it.
template <std::size_t Count> struct KeyOrder {
    std::array<std::size_t, Count> sorted{};
    std::array<std::size_t, Count> rank{};
    bool distinctKeys = true;
    // Every key of ASCII letters, digits and underscores.
    bool plainKeys = true;
    // Each key as the compact style writes it after a comma: `,"key":`.
    std::array<std::string, Count> compactKeys{};
};

template <WireRecord Record> const KeyOrder<Record::codingKeys.size()>& keyOrder() {
    constexpr std::size_t count = Record::codingKeys.size();
    static const KeyOrder<count> order = [] {
        KeyOrder<count> order;
        for (std::size_t index = 0; index < count; ++index) {
            order.sorted[index] = index;
        }
        std::stable_sort(order.sorted.begin(), order.sorted.end(), [](std::size_t first, std::size_t second) {
            return Record::codingKeys[first] < Record::codingKeys[second];
        });
        for (auto key : Record::codingKeys) {
            for (char c : key) {
                order.plainKeys = order.plainKeys && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                                      (c >= '0' && c <= '9') || c == '_');
            }
        }
        for (std::size_t index = 0; index < count; ++index) {
            order.compactKeys[index] = ",\"" + std::string(Record::codingKeys[index]) + "\":";
        }
        for (std::size_t position = 0; position < count; ++position) {
            order.rank[order.sorted[position]] = position;
            order.distinctKeys =
                order.distinctKeys && (position == 0 || Record::codingKeys[order.sorted[position - 1]] !=
                                                            Record::codingKeys[order.sorted[position]]);
        }
        return order;
    }();
    return order;
}

template <WireRecord Record> void writeRecordText(Foundation::JSONTextWriter& out, const Record& record) {
    constexpr std::size_t count = Record::codingKeys.size();
    using Fields = decltype(Record::codingFields(record));
    using FieldWriter =
        void (*)(Foundation::JSONTextWriter&, const Fields&, std::string_view compactKey, bool plainKey);
    const auto& order = keyOrder<Record>();
    static constexpr std::array<FieldWriter, count> writers =
        []<std::size_t... Index>(std::index_sequence<Index...>) {
        return std::array<FieldWriter, count>{+[](Foundation::JSONTextWriter& out, const Fields& fields,
                                                  std::string_view compactKey, bool plainKey) {
            writeFieldText(out, Record::codingKeys[Index], compactKey, plainKey, std::get<Index>(fields));
        }...};
    }
    (std::make_index_sequence<count>{});
    if (!order.distinctKeys) {
        // A key written twice keeps the last value in the object: its tree says which.
        out.value(nlohmann::json(record));
        return;
    }
    auto fields = Record::codingFields(record);
    out.beginObject();
    for (auto index : order.sorted) {
        writers[index](out, fields, order.compactKeys[index], order.plainKeys);
    }
    out.endObject();
}

// Writes `value` as the encoder writes the JSON value its `to_json` makes: a value with a `writeJSONText` of
// its own by that, records, lists, text, identifiers, booleans, numbers and enumeration cases straight,
// anything else through its own JSON value.
template <class T> void writeText(Foundation::JSONTextWriter& out, const T& value) {
    if constexpr (requires { writeJSONText(out, value); }) {
        writeJSONText(out, value);
    } else if constexpr (WireRecord<T>) {
        writeRecordText(out, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.string(value);
    } else if constexpr (std::is_same_v<T, Foundation::UUID>) {
        out.string(value.text());
    } else if constexpr (std::is_same_v<T, bool>) {
        out.boolean(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        out.integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        out.integer(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        out.number(value);
    } else if constexpr (RawValueEnumeration<T>) {
        out.string(rawValue(value));
    } else if constexpr (IsList<T>::value) {
        out.beginArray();
        for (const auto& element : value) {
            writeText(out, element);
        }
        out.endArray();
    } else {
        out.value(nlohmann::json(value));
    }
}

} // namespace wire

} // namespace VantrelCLI
