#pragma once

#include "coding-support/Containers/KeyLookupFailure.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/StrictRead.hpp"
#include "coding-support/Keys/AlternativeKey.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The JSON forms of the layout link's collections, which are read whole or not at all: one element that does
// not read makes the whole value unreadable (no element is dropped).
namespace VantrelIPC::LayoutCoding {

// A value read as exactly `T` by the reader's own strict rules, or nothing.
template <class T> std::optional<T> strict(const nlohmann::json& json) {
    std::string reason;
    return CodingSupport::detail::strictRead<T>(json, "", reason);
}

// A list every element of which reads.
template <class T> std::optional<std::vector<T>> wholeList(const nlohmann::json& json) {
    if (!json.is_array()) {
        return std::nullopt;
    }
    std::vector<T> list;
    list.reserve(json.size());
    for (const auto& element : json) {
        auto value = strict<T>(element);
        if (!value) {
            return std::nullopt;
        }
        list.push_back(std::move(*value));
    }
    return list;
}

// A set of window ids: an array of integers in any order; duplicates collapse.
inline std::optional<std::set<std::uint32_t>> windowIDSet(const nlohmann::json& json) {
    auto list = wholeList<std::uint32_t>(json);
    if (!list) {
        return std::nullopt;
    }
    return std::set<std::uint32_t>(list->begin(), list->end());
}

// A map keyed by window id: one flat array alternating key and value. An odd length does not read; a key
// given twice keeps its last value.
template <class V> std::optional<std::map<std::uint32_t, V>> windowIDMap(const nlohmann::json& json) {
    if (!json.is_array() || json.size() % 2 != 0) {
        return std::nullopt;
    }
    std::map<std::uint32_t, V> map;
    for (std::size_t index = 0; index < json.size(); index += 2) {
        auto key = strict<std::uint32_t>(json[index]);
        auto value = strict<V>(json[index + 1]);
        if (!key || !value) {
            return std::nullopt;
        }
        map.insert_or_assign(*key, std::move(*value));
    }
    return map;
}

template <class V> nlohmann::json windowIDMapJSON(const std::map<std::uint32_t, V>& map) {
    auto json = nlohmann::json::array();
    for (const auto& [key, value] : map) {
        json.push_back(key);
        json.push_back(value);
    }
    return json;
}

// The lenient lookup of a record field for these forms: the member named `key`, then the name's alternative
// form; the first that `read` accepts wins, and null counts as missing.
template <class Read>
auto lookup(const CodingSupport::KeyedDecodingContainer& reader, std::string_view key, Read read)
    -> decltype(read(reader.json())) {
    for (const auto& name :
         {std::optional<std::string>(std::string(key)), CodingSupport::alternativeKey(key)}) {
        if (!name) {
            continue;
        }
        auto entry = reader.json().find(*name);
        if (entry == reader.json().end() || entry->is_null()) {
            continue;
        }
        if (auto value = read(*entry)) {
            return value;
        }
    }
    return std::nullopt;
}

// The same for a required field: a field no name gives fails the record with the lookup error naming `key`.
template <class Read>
auto required(const CodingSupport::KeyedDecodingContainer& reader, std::string_view key, Read read) {
    if (auto value = lookup(reader, key, read)) {
        return std::move(*value);
    }
    throw CodingSupport::KeyLookupFailure({key}, {});
}

} // namespace VantrelIPC::LayoutCoding
