/*
 * Reads template values out of parsed JSON and throws a `DecodingError` with the coding path when
 * their shape is wrong. Plain values go through `string`, `required` and `present`. Values that
 * are one of several cases are objects whose key names the case: `taggedCase` picks the key,
 * `taggedText` reads its text, and `tagged` writes the same shape back. References and pointers
 * returned here point into the JSON passed in, which must outlive them.
 */
#pragma once

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

// Strict reading of template values, with the decoder's own error kinds and texts.
namespace Workspace::TemplateDecoding {

using CodingPath = std::vector<std::string>;

// A number found where a string is expected reads "Expected to decode String but found number
// instead."; null is worded separately as "a null value".
[[noreturn]] inline void typeMismatch(std::string_view expected, const nlohmann::json& found,
                                      CodingPath path) {
    throw Foundation::DecodingError(
        Foundation::DecodingError::Kind::typeMismatch,
        "Expected to decode " + std::string(expected) + " but found " +
            (found.is_null() ? std::string("a null value") : std::string(found.type_name())) + " instead.",
        std::move(path));
}

[[noreturn]] inline void dataCorrupted(std::string description, CodingPath path) {
    throw Foundation::DecodingError(Foundation::DecodingError::Kind::dataCorrupted, std::move(description),
                                    std::move(path));
}

inline const std::string& string(const nlohmann::json& json, const CodingPath& path) {
    if (!json.is_string()) {
        typeMismatch("String", json, path);
    }
    return json.get_ref<const std::string&>();
}

// The value under a key that must be there and not null.
inline const nlohmann::json& required(const nlohmann::json& object, const std::string& key, CodingPath path) {
    // `find` gives `end()` for a value that is not an object, so such a value is reported as a
    // missing key and not as a type mismatch.
    auto found = object.find(key);
    if (found == object.end()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::keyNotFound,
                                        "No value associated with key " + key + ".", std::move(path));
    }
    // A missing key is reported at the path of the object that lacks it, while a null value is
    // reported at its own path, with the key appended.
    if (found->is_null()) {
        path.push_back(key);
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::valueNotFound,
                                        "Expected a value but found a null value instead.", std::move(path));
    }
    return *found;
}

// The value under a key, or nothing when it is absent or null.
inline const nlohmann::json* present(const nlohmann::json& object, const std::string& key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// The path is taken by value, so the caller's path stays as it was and can be extended again for a
// sibling key.
inline CodingPath appending(CodingPath path, std::string key) {
    path.push_back(std::move(key));
    return path;
}

// The one key of a tagged case that names a case, with its payload.
inline std::pair<std::string, const nlohmann::json*> taggedCase(const nlohmann::json& json,
                                                                std::initializer_list<std::string_view> names) {
    if (!json.is_object()) {
        typeMismatch("Dictionary<String, Any>", json, {});
    }
    std::optional<std::pair<std::string, const nlohmann::json*>> found;
    int count = 0;
    // Only the listed names are counted: an unknown key beside a known one is ignored, while no
    // known key, or two of them, is an error.
    for (auto name : names) {
        auto entry = json.find(std::string(name));
        if (entry != json.end()) {
            ++count;
            found.emplace(std::string(name), &*entry);
        }
    }
    if (count != 1) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        "Invalid number of keys found, expected one.");
    }
    return *found;
}

inline std::string taggedText(const std::pair<std::string, const nlohmann::json*>& tagged) {
    const auto& payload = *tagged.second;
    if (!payload.is_object()) {
        typeMismatch("Dictionary<String, Any>", payload, {tagged.first});
    }
    // A null under `_0` is found here and then refused by `string` as a type mismatch, unlike in
    // `required`, where null has an error of its own.
    auto text = payload.find("_0");
    if (text == payload.end()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::keyNotFound,
                                        "No value associated with key _0.", {tagged.first});
    }
    return string(*text, {tagged.first, "_0"});
}

// The name `shell` with the text `ls` gives `{"shell":{"_0":"ls"}}`; without a text the payload is
// an empty object, which `taggedText` would refuse.
inline nlohmann::json tagged(std::string_view name, std::optional<std::string> text) {
    nlohmann::json payload = nlohmann::json::object();
    if (text) {
        payload["_0"] = std::move(*text);
    }
    return nlohmann::json{{std::string(name), std::move(payload)}};
}

} // namespace Workspace::TemplateDecoding
