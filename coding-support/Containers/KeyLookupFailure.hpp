#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace CodingSupport {

// A required property with no readable value under any of its names. Its text names the declared key list and
// nested key paths: decode failure: keys: ["a", "b"], nestedKeys: []
class KeyLookupFailure : public Foundation::Error {
public:
    KeyLookupFailure(std::initializer_list<std::string_view> keys,
                     std::initializer_list<std::string_view> nestedKeys);
    explicit KeyLookupFailure(std::string text) : Foundation::Error(std::move(text)) {}
};

} // namespace CodingSupport
