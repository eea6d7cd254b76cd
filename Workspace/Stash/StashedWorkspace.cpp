#include "Workspace/Stash/StashedWorkspace.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "WindowTools/Applications/AppClassifier.hpp"

#include <set>

namespace Workspace {

namespace {

bool isLineBreak(const std::string& character) {
    static const std::set<std::string> breaks{"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"};
    return breaks.contains(character);
}

// The first `count` user-perceived characters.
std::string prefix(const std::string& text, std::size_t count) {
    std::string result;
    auto characters = Foundation::characters(text);
    for (std::size_t i = 0; i < characters.size() && i < count; ++i) {
        result += characters[i];
    }
    return result;
}

} // namespace

std::optional<std::string> StashedWorkspace::noteFirstLine() const {
    std::string line;
    auto firstOf = [](const std::string& candidate) -> std::optional<std::string> {
        auto trimmed = Foundation::trimmingWhitespacesAndNewlines(candidate);
        return trimmed.empty() ? std::nullopt : std::optional(trimmed);
    };
    for (const auto& character : Foundation::characters(Foundation::trimmingWhitespacesAndNewlines(note))) {
        if (!isLineBreak(character)) {
            line += character;
            continue;
        }
        if (auto found = firstOf(line)) {
            return found;
        }
        line.clear();
    }
    return firstOf(line);
}

std::string StashedWorkspace::suggestedProfileName() const {
    if (auto line = noteFirstLine()) {
        auto name = Foundation::trimmingWhitespacesAndNewlines(prefix(*line, 12));
        if (!name.empty()) {
            return name;
        }
    }
    std::vector<WindowTools::ApplicationInfo> applications;
    for (const auto& binding : profile.bindings) {
        for (const auto& window : binding.windows) {
            applications.push_back(window.appInfo);
        }
    }
    if (auto classification = WindowTools::AppClassifier::classify(applications)) {
        auto name = WindowTools::AppClassifier::localizedName(*classification);
        if (!name.empty()) {
            return name;
        }
    }
    return Foundation::localizedString("Stashed Workspace");
}

void to_json(nlohmann::json& json, const StashedWorkspace& stash) {
    json = nlohmann::json::object();
    json["profile"] = stash.profile;
    json["note"] = stash.note;
    json["stashedAt"] = stash.stashedAt;
}

void from_json(const nlohmann::json& json, StashedWorkspace& stash) {
    // Strict: a stash missing any part is no stash at all.
    using Foundation::DecodingError;
    for (const char* key : {"profile", "note", "stashedAt"}) {
        if (!json.is_object() || !json.contains(key)) {
            throw DecodingError(DecodingError::Kind::keyNotFound, std::string("No value for \"") + key + "\".", {key});
        }
    }
    if (!json["note"].is_string() || !json["stashedAt"].is_number()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "\"note\" must be text and \"stashedAt\" a number.");
    }
    stash.profile = json["profile"].get<WorkspaceProfile>();
    stash.note = json["note"].get<std::string>();
    stash.stashedAt = json["stashedAt"].get<Foundation::Date>();
}

} // namespace Workspace
