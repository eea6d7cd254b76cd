#pragma once

#include "VantrelCLI/Reply/CLIJSON.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace VantrelCLITest {

// What the shared encoder writes for a value, parsed back for comparison.
template <class T> nlohmann::json encoded(const T& value) {
    return nlohmann::json::parse(VantrelCLI::CLIJSON::encoder(false).encodeToString(value));
}

// A value read by the shared decoder from JSON text.
template <class T> T decoded(const std::string& text) {
    return VantrelCLI::CLIJSON::decoder().decode<T>(text);
}
template <class T> T decoded(const nlohmann::json& json) {
    return decoded<T>(json.dump());
}

// Written and read back.
template <class T> T roundTripped(const T& value) {
    return decoded<T>(VantrelCLI::CLIJSON::encoder(false).encodeToString(value));
}

inline std::set<std::string> keysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.insert(it.key());
    }
    return keys;
}

} // namespace VantrelCLITest
