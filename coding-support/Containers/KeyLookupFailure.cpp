/*
 * Builds the error text for a property that could not be read by rendering both name lists as
 * quoted, comma-separated text.
 */
#include "coding-support/Containers/KeyLookupFailure.hpp"

namespace CodingSupport {
namespace {

// `first` holds back the comma before the first name, so an empty list gives [].
std::string render(std::initializer_list<std::string_view> names) {
    std::string text = "[";
    bool first = true;
    for (auto name : names) {
        text += first ? "\"" : ", \"";
        text += name;
        text += "\"";
        first = false;
    }
    return text + "]";
}

} // namespace

KeyLookupFailure::KeyLookupFailure(std::initializer_list<std::string_view> keys,
                                   std::initializer_list<std::string_view> nestedKeys)
    : Foundation::Error("decode failure: keys: " + render(keys) + ", nestedKeys: " + render(nestedKeys)) {
}

} // namespace CodingSupport
