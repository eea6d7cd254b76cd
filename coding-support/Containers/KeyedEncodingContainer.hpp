#pragma once

#include "coding-support/Containers/StrictRead.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace CodingSupport {

// The writing side of a record's JSON object.
class KeyedEncodingContainer {
public:
    using Keys = std::initializer_list<std::string_view>;

    // Makes `json` an object when it is null.
    explicit KeyedEncodingContainer(nlohmann::json& json);

    // Writes under the first name only (or under the first nested key path, creating its inner objects); an
    // absent optional writes nothing. A failure of the value's own coding passes to the caller.
    template <class T> void encodeForAlternativeKeys(const T& value, Keys keys, Keys nestedKeys = {}) {
        if constexpr (detail::IsOptional<T>::value) {
            if (!value) {
                return;
            }
            encodeForAlternativeKeys(*value, keys, nestedKeys);
        } else {
            nlohmann::json encoded = value;
            slot(keys, nestedKeys) = std::move(encoded);
        }
    }

    nlohmann::json& json() { return json_; }

private:
    nlohmann::json& slot(Keys keys, Keys nestedKeys);

    nlohmann::json& json_;
};

} // namespace CodingSupport
