#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace VantrelIPC::TaggedUnionCoding {

// The one case key of a union's JSON object, as an index into `keys`: members that are not case keys are
// ignored; none or several throw a type mismatch ("Invalid number of keys found, expected one.").
template <std::size_t N>
std::size_t caseIndex(const nlohmann::json& json, const std::array<std::string_view, N>& keys,
                      const char* type);

std::size_t caseIndex(const nlohmann::json& json, const std::string_view* keys, std::size_t count,
                      const char* type);

template <std::size_t N>
std::size_t caseIndex(const nlohmann::json& json, const std::array<std::string_view, N>& keys,
                      const char* type) {
    return caseIndex(json, keys.data(), N, type);
}

// The payload object of a case; throws a type mismatch when the case's value is not an object.
const nlohmann::json& payload(const nlohmann::json& json, std::string_view key);

// Member `name` ("_0", "_1") of a payload, read as exactly `T` by `read`; missing, null or unreadable throws.
template <class T, class Read> T member(const nlohmann::json& payload, const char* name, Read read);

[[noreturn]] void throwMissingPayload(const char* name);
[[noreturn]] void throwUnreadablePayload(const char* name);

template <class T, class Read> T member(const nlohmann::json& payload, const char* name, Read read) {
    auto entry = payload.find(name);
    if (entry == payload.end() || entry->is_null()) {
        throwMissingPayload(name);
    }
    if (auto value = read(*entry)) {
        return std::move(*value);
    }
    throwUnreadablePayload(name);
}

// {key: {"_0": first}} and the like.
inline nlohmann::json caseObject(std::string_view key, nlohmann::json payload) {
    nlohmann::json json = nlohmann::json::object();
    json[std::string(key)] = std::move(payload);
    return json;
}

} // namespace VantrelIPC::TaggedUnionCoding
