/*
 * Finds which case a tagged JSON object holds, hands out that case's payload and raises the
 * decoding errors for bad payload members. Callers run caseIndex first, since payload expects a
 * key that is present.
 */
#include "VantrelIPC/Protocol/TaggedUnionCoding.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

namespace VantrelIPC::TaggedUnionCoding {

using Foundation::DecodingError;

std::size_t caseIndex(const nlohmann::json& json, const std::string_view* keys, std::size_t count,
                      const char* type) {
    if (!json.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, std::string("Expected to decode ") + type +
                                                                   " but found " + json.type_name() + ".");
    }
    std::size_t found = count;
    std::size_t matches = 0;
    // The loop does not stop at the first hit, so that a second case key is noticed: {"success":
    // {}, "boolean": {}} counts 2 and throws, while {"success": {}, "other": 1} counts 1 and gives
    // index 0.
    for (std::size_t index = 0; index < count; ++index) {
        if (json.contains(keys[index])) {
            found = index;
            ++matches;
        }
    }
    if (matches != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    }
    return found;
}

// The result refers into `json` and is valid only as long as that value lives unchanged.
const nlohmann::json& payload(const nlohmann::json& json, std::string_view key) {
    const auto& value = json.at(std::string(key));
    if (!value.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected the payload of " + std::string(key) +
                                                                   " to be an object but found " +
                                                                   value.type_name() + ".");
    }
    return value;
}

// Must throw on every path: `member` dereferences the entry right after this check.
void throwMissingPayload(const char* name) {
    throw DecodingError(DecodingError::Kind::keyNotFound,
                        std::string("No value associated with key ") + name + ".");
}

void throwUnreadablePayload(const char* name) {
    throw DecodingError(DecodingError::Kind::typeMismatch,
                        std::string("The value under ") + name + " is not of the payload's type.");
}

} // namespace VantrelIPC::TaggedUnionCoding
