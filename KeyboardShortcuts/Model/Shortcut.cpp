#include "KeyboardShortcuts/Model/Shortcut.hpp"

namespace KeyboardShortcuts {

namespace {

std::int64_t integerMember(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be an integer", &value);
    }
    return value.get<std::int64_t>();
}

} // namespace

void to_json(nlohmann::json& json, const Shortcut& shortcut) {
    json = nlohmann::json{{"carbonKeyCode", shortcut.carbonKeyCode}, {"carbonModifiers", shortcut.carbonModifiers}};
}

void from_json(const nlohmann::json& json, Shortcut& shortcut) {
    shortcut.carbonKeyCode = integerMember(json, "carbonKeyCode");
    shortcut.carbonModifiers = integerMember(json, "carbonModifiers");
}

} // namespace KeyboardShortcuts
