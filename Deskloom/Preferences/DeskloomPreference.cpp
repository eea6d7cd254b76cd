/*
 * Converts the preferences to and from JSON and hashes two of their parts. Writing gives each
 * struct an object with one key per field, leaving out shortcuts that are not set. Reading is
 * tolerant field by field: a missing or unreadable value falls back on its own, and the fields
 * beside it keep what was stored. Only a value that is not an object at all makes a reader throw.
 * Enumerations with cases go through a one-key object, which the screen and edge helpers build and
 * take apart.
 */
#include "Deskloom/Preferences/DeskloomPreference.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <array>
#include <functional>
#include <string_view>

namespace Deskloom {

namespace {

using ScreenSelection = Workspace::WorkspaceStageConfiguration::ScreenSelection;
using Edge = Workspace::WorkspaceStageConfiguration::Edge;

// Writing indexes this table by the numeric value of the edge, while reading searches it by name.
// The entries must therefore stay in the order of the enumerators' values; a swapped pair would
// store one edge under another's name.
constexpr std::array<std::pair<std::string_view, Edge>, 4> edgeNames{
    {{"left", Edge::left}, {"right", Edge::right}, {"top", Edge::top}, {"bottom", Edge::bottom}}};

// The pointer refers into `object` and is valid only while that object lives unchanged. A stored
// null still gives a pointer, so a null result means only that the key is absent.
const nlohmann::json* preferenceField(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A field read as exactly its type; the default when it is missing or of another type.
template <class T> T preferenceFieldOr(const nlohmann::json& object, std::string_view key, T fallback) {
    const auto* stored = preferenceField(object, key);
    if (stored == nullptr) {
        return fallback;
    }
    if constexpr (std::is_same_v<T, bool>) {
        return stored->is_boolean() ? stored->get<bool>() : fallback;
    } else if constexpr (std::is_same_v<T, double>) {
        // Integers pass as well: a stored 12 reads as 12.0, while the string "12" gives the
        // fallback.
        return stored->is_number() ? stored->get<double>() : fallback;
    } else {
        // Other types, the nested preference structs among them, go through their own `from_json`.
        // A standard exception thrown there costs only this field.
        try {
            return stored->get<T>();
        } catch (const std::exception&) {
            return fallback;
        }
    }
}

// A case with a payload is stored as an object with the case's name as its only key.
std::optional<std::pair<std::string, const nlohmann::json*>> onlyCase(const nlohmann::json& json) {
    // `{"left": {}}` yields the name "left" and a pointer to the empty payload. The plain string
    // "left", an object with two keys and `{"left": 1}` are all rejected. The payload pointer
    // refers into `json`, which must outlive the result.
    if (!json.is_object() || json.size() != 1 || !json.begin()->is_object()) {
        return std::nullopt;
    }
    return std::make_pair(json.begin().key(), &*json.begin());
}

std::optional<ScreenSelection> screenFromJSON(const nlohmann::json& json) {
    auto entry = onlyCase(json);
    if (!entry) {
        return std::nullopt;
    }
    if (entry->first == "currentMouse") {
        return ScreenSelection::currentMouse();
    }
    if (entry->first == "displayIdentifier") {
        // The payload sits under "_0", the key `screenToJSON` writes. When it is missing or not a
        // string, the whole selection is unreadable and the caller's default applies.
        auto identifier = entry->second->find("_0");
        if (identifier != entry->second->end() && identifier->is_string()) {
            return ScreenSelection::display(identifier->get<std::string>());
        }
    }
    return std::nullopt;
}

nlohmann::json screenToJSON(const ScreenSelection& screen) {
    if (screen.kind == ScreenSelection::Kind::displayIdentifier) {
        return {{"displayIdentifier", {{"_0", screen.displayIdentifier}}}};
    }
    // The case has no payload, but it still needs an empty object as its value, because `onlyCase`
    // rejects anything else.
    return {{"currentMouse", nlohmann::json::object()}};
}

std::optional<Edge> edgeFromJSON(const nlohmann::json& json) {
    auto entry = onlyCase(json);
    if (!entry) {
        return std::nullopt;
    }
    for (const auto& [name, edge] : edgeNames) {
        if (entry->first == name) {
            return edge;
        }
    }
    return std::nullopt;
}

// An absent shortcut and an unreadable one both come back as no shortcut, so a damaged entry does
// not stop the rest from loading.
std::optional<KeyboardShortcuts::Shortcut> shortcutFromJSON(const nlohmann::json& object,
                                                            std::string_view key) {
    const auto* stored = preferenceField(object, key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    try {
        return stored->get<KeyboardShortcuts::Shortcut>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> stringListFromJSON(const nlohmann::json& object, std::string_view key) {
    const auto* stored = preferenceField(object, key);
    if (stored == nullptr || !stored->is_array()) {
        return {};
    }
    std::vector<std::string> list;
    for (const auto& element : *stored) {
        // One element of another type makes the whole list unreadable, as a typed list is.
        if (!element.is_string()) {
            return {};
        }
        list.push_back(element.get<std::string>());
    }
    return list;
}

// `what` only names the value in the error message.
void requireObject(const nlohmann::json& json, const char* what) {
    if (!json.is_object()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        std::string(what) + ": expected an object");
    }
}

// The seed is shifted into its own next value, so the order of the calls counts: the same values
// mixed in another order generally give another hash.
void mixPreferenceHash(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

const char* stageEdgeName(Edge edge) {
    // The name is a view of a string literal, so `data()` is null-terminated and stays valid for
    // the whole run.
    return edgeNames[static_cast<std::size_t>(edge)].first.data();
}

void to_json(nlohmann::json& json, const DeskloomPreference::WorkspaceStage& stage) {
    json = nlohmann::json::object();
    json["isHidden"] = stage.isHidden;
    json["glassEffectStyle"] = stage.glassEffectStyle;
    json["screen"] = screenToJSON(stage.screen);
    // Stored as a case without payload: the left edge becomes `{"left": {}}`, which `edgeFromJSON`
    // reads back.
    json["edge"] = {
        {std::string(edgeNames[static_cast<std::size_t>(stage.edge)].first), nlohmann::json::object()}};
    json["gap"] = stage.gap;
    json["edgeHoverDwellDuration"] = stage.edgeHoverDwellDuration;
    json["edgeLeaveDismissDelay"] = stage.edgeLeaveDismissDelay;
}

void from_json(const nlohmann::json& json, DeskloomPreference::WorkspaceStage& stage) {
    requireObject(json, "workspaceStage");
    // A default-constructed stage supplies the fallbacks, so the default values are kept in the
    // struct alone.
    const DeskloomPreference::WorkspaceStage defaults;
    stage.isHidden = preferenceFieldOr(json, "isHidden", defaults.isHidden);
    stage.glassEffectStyle = preferenceFieldOr(json, "glassEffectStyle", defaults.glassEffectStyle);
    const auto* screen = preferenceField(json, "screen");
    // A missing key and an unreadable value both end as an empty optional, and `value_or` then
    // picks the default. The edge below works the same way.
    stage.screen = (screen ? screenFromJSON(*screen) : std::nullopt).value_or(defaults.screen);
    const auto* edge = preferenceField(json, "edge");
    stage.edge = (edge ? edgeFromJSON(*edge) : std::nullopt).value_or(defaults.edge);
    stage.gap = preferenceFieldOr(json, "gap", defaults.gap);
    stage.edgeHoverDwellDuration =
        preferenceFieldOr(json, "edgeHoverDwellDuration", defaults.edgeHoverDwellDuration);
    stage.edgeLeaveDismissDelay =
        preferenceFieldOr(json, "edgeLeaveDismissDelay", defaults.edgeLeaveDismissDelay);
}

void to_json(nlohmann::json& json, const DeskloomPreference::Stash& stash) {
    json = nlohmann::json::object();
    // An unset shortcut leaves its key out instead of writing null; the reader turns the missing
    // key back into no shortcut.
    if (stash.stashShortcut) {
        json["stashShortcut"] = *stash.stashShortcut;
    }
    if (stash.resumeShortcut) {
        json["resumeShortcut"] = *stash.resumeShortcut;
    }
    json["clearAfterRestore"] = stash.clearAfterRestore;
    json["mergeOfflineDisplaysToMain"] = stash.mergeOfflineDisplaysToMain;
    json["defaultExcludedBundleIdentifiers"] = stash.defaultExcludedBundleIdentifiers;
}

void from_json(const nlohmann::json& json, DeskloomPreference::Stash& stash) {
    requireObject(json, "stash");
    const DeskloomPreference::Stash defaults;
    // The shortcuts and the exclusion list do not consult `defaults`: when missing or unreadable
    // they become unset and empty.
    stash.stashShortcut = shortcutFromJSON(json, "stashShortcut");
    stash.resumeShortcut = shortcutFromJSON(json, "resumeShortcut");
    stash.clearAfterRestore = preferenceFieldOr(json, "clearAfterRestore", defaults.clearAfterRestore);
    stash.mergeOfflineDisplaysToMain =
        preferenceFieldOr(json, "mergeOfflineDisplaysToMain", defaults.mergeOfflineDisplaysToMain);
    stash.defaultExcludedBundleIdentifiers = stringListFromJSON(json, "defaultExcludedBundleIdentifiers");
}

void to_json(nlohmann::json& json, const DeskloomPreference& preference) {
    json = nlohmann::json::object();
    json["workspaceStage"] = preference.workspaceStage;
    json["stash"] = preference.stash;
    json["showStatusBarMenu"] = preference.showStatusBarMenu;
    json["isSpaceContinuityEnabled"] = preference.isSpaceContinuityEnabled;
}

void from_json(const nlohmann::json& json, DeskloomPreference& preference) {
    requireObject(json, "AppPreference");
    const DeskloomPreference defaults;
    // Each nested struct is read as one field here. Inside it, its own reader applies the
    // fallbacks field by field, so one bad entry does not reset the whole struct.
    preference.workspaceStage = preferenceFieldOr(json, "workspaceStage", defaults.workspaceStage);
    preference.stash = preferenceFieldOr(json, "stash", defaults.stash);
    preference.showStatusBarMenu = preferenceFieldOr(json, "showStatusBarMenu", defaults.showStatusBarMenu);
    preference.isSpaceContinuityEnabled =
        preferenceFieldOr(json, "isSpaceContinuityEnabled", defaults.isSpaceContinuityEnabled);
}

} // namespace Deskloom

std::size_t std::hash<Deskloom::DeskloomPreference::WorkspaceStage>::operator()(
    const Deskloom::DeskloomPreference::WorkspaceStage& stage) const noexcept {
    std::size_t seed = 0;
    // The fields are mixed one by one in a fixed order, so stages with equal fields hash alike.
    // The mixing helper is in the unnamed namespace above, so this specialization has to stay in
    // the same source file.
    Deskloom::mixPreferenceHash(seed, std::hash<bool>{}(stage.isHidden));
    Deskloom::mixPreferenceHash(seed, std::hash<Utils::LiquidGlassStyle>{}(stage.glassEffectStyle));
    Deskloom::mixPreferenceHash(seed, static_cast<std::size_t>(stage.screen.kind));
    Deskloom::mixPreferenceHash(seed, std::hash<std::string>{}(stage.screen.displayIdentifier));
    Deskloom::mixPreferenceHash(seed, static_cast<std::size_t>(stage.edge));
    Deskloom::mixPreferenceHash(seed, std::hash<double>{}(stage.gap));
    Deskloom::mixPreferenceHash(seed, std::hash<double>{}(stage.edgeHoverDwellDuration));
    Deskloom::mixPreferenceHash(seed, std::hash<double>{}(stage.edgeLeaveDismissDelay));
    return seed;
}

std::size_t std::hash<Deskloom::DeskloomPreference::Stash>::operator()(
    const Deskloom::DeskloomPreference::Stash& stash) const noexcept {
    std::size_t seed = 0;
    for (const auto& shortcut : {stash.stashShortcut, stash.resumeShortcut}) {
        // The 1 or 0 records which shortcut is set. With only the stash shortcut the sequence is
        // 1, hash, 0; with the same keys as only the resume shortcut it is 0, 1, hash.
        Deskloom::mixPreferenceHash(seed, shortcut ? 1 : 0);
        if (shortcut) {
            Deskloom::mixPreferenceHash(seed, std::hash<KeyboardShortcuts::Shortcut>{}(*shortcut));
        }
    }
    Deskloom::mixPreferenceHash(seed, std::hash<bool>{}(stash.clearAfterRestore));
    Deskloom::mixPreferenceHash(seed, std::hash<bool>{}(stash.mergeOfflineDisplaysToMain));
    // Identifiers are mixed in list order, so the same identifiers in another order generally hash
    // differently. An empty list adds nothing to the seed.
    for (const auto& identifier : stash.defaultExcludedBundleIdentifiers) {
        Deskloom::mixPreferenceHash(seed, std::hash<std::string>{}(identifier));
    }
    return seed;
}
