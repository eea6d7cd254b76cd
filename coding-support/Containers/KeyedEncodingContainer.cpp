/*
 * Finds the place in a record's JSON object that an encoded value is assigned to, creating the
 * objects along a nested path on the way.
 */
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace CodingSupport {

KeyedEncodingContainer::KeyedEncodingContainer(nlohmann::json& json) : json_(json) {
    if (json_.is_null()) {
        json_ = nlohmann::json::object();
    }
}

nlohmann::json& KeyedEncodingContainer::slot(Keys keys, Keys nestedKeys) {
    // A nested path takes precedence: `keys` is then not consulted.
    if (nestedKeys.size() > 0) {
        std::string_view path = *nestedKeys.begin();
        nlohmann::json* current = &json_;
        std::size_t start = 0;
        while (true) {
            auto end = path.find('.', start);
            std::string component(path.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) {
                return (*current)[component];
            }
            nlohmann::json& next = (*current)[component];
            // A new name starts as null and becomes an object here; any other non-object value in
            // the way is overwritten.
            if (!next.is_object()) {
                next = nlohmann::json::object();
            }
            current = &next;
            start = end + 1;
        }
    }
    return json_[std::string(*keys.begin())];
}

} // namespace CodingSupport
