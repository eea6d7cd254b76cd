/*
 * Opens a record's JSON object for reading. The constructor refuses anything but an object, so the
 * lookups can search `json_` by name without checking its type again.
 */
#include "coding-support/Containers/KeyedDecodingContainer.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

namespace CodingSupport {

KeyedDecodingContainer::KeyedDecodingContainer(const nlohmann::json& json) : json_(json) {
    if (!json.is_object()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        std::string("Expected an object but found ") + json.type_name() +
                                            ".");
    }
}

const nlohmann::json* KeyedDecodingContainer::innermostObject(std::string_view path) const {
    const nlohmann::json* current = &json_;
    std::size_t start = 0;
    // For "a.b" `start` goes 0, 2, 4, and 4 is past the size of 3, which ends the walk. An empty
    // path still looks up one empty name.
    while (start <= path.size()) {
        auto end = path.find('.', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        auto entry = current->find(path.substr(start, end - start));
        if (entry == current->end() || !entry->is_object()) {
            return nullptr;
        }
        current = &*entry;
        start = end + 1;
    }
    return current;
}

} // namespace CodingSupport
