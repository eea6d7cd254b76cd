/*
 * Derives counts, a summary, a note line and a proposed name from a stashed profile and its note,
 * and carries the stash to and from JSON. The text methods build on one another: the two counts
 * feed the summary, and the first note line feeds the proposed name. Nothing derived is cached, so
 * each call walks the profile or the note again. Reading is strict about the three required
 * members but filters the window links entry by entry.
 */
#include "Workspace/Stash/StashedWorkspace.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "WindowTools/Applications/AppClassifier.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/RecordHashing.hpp"

#include <algorithm>

#include <set>

namespace Workspace {

namespace {

// Takes a whole user-perceived character, which is why "\r\n" has its own entry beside "\r" and
// "\n".
bool isLineBreak(const std::string& character) {
    static const std::set<std::string> breaks{"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"};
    return breaks.contains(character);
}

// The first `count` user-perceived characters.
std::string prefix(const std::string& text, std::size_t count) {
    std::string result;
    auto characters = Foundation::characters(text);
    // Cutting by characters, not bytes, keeps a multi-byte character whole. A text shorter than
    // the count comes back unchanged.
    for (std::size_t i = 0; i < characters.size() && i < count; ++i) {
        result += characters[i];
    }
    return result;
}

} // namespace

std::string StashedWorkspace::trimmedNote() const { return Foundation::trimmingWhitespacesAndNewlines(note); }

std::int64_t StashedWorkspace::windowCount() const {
    std::int64_t count = 0;
    for (const auto& binding : profile.bindings) {
        // A layout counts only if the profile also finds a desktop for it: with 3 windows in a
        // placed layout and 2 in an unplaced one, the result is 3.
        if (!binding.windows.empty() && profile.targetDesktop(binding.id)) {
            count += static_cast<std::int64_t>(binding.windows.size());
        }
    }
    return count;
}

std::int64_t StashedWorkspace::desktopCount() const {
    bool full = profile.restoreMode == WorkspaceRestoreMode::full;
    // With two empty ordinary desktops and one empty full-screen desktop, full mode gives 2 and
    // any other mode gives 0.
    std::int64_t count = 0;
    for (const auto& display : profile.displays) {
        for (const auto& desktop : display.desktops) {
            const WorkspaceBinding* binding = nullptr;
            // The first relationship naming the desktop wins. Without one, or when its layout is
            // not in the profile, the binding stays null and the desktop counts as having no
            // windows.
            auto relationship =
                std::find_if(profile.bindingRelationships.begin(), profile.bindingRelationships.end(),
                             [&](const BindingRelationship& candidate) { return candidate.desktopID == desktop.id; });
            if (relationship != profile.bindingRelationships.end()) {
                auto found = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                          [&](const WorkspaceBinding& candidate) {
                                              return candidate.id == relationship->bindingID;
                                          });
                binding = found == profile.bindings.end() ? nullptr : &*found;
            }
            bool hasWindows = binding != nullptr && !binding->windows.empty();
            // A full-screen desktop only comes back with its windows; an empty ordinary one only in full mode.
            if (desktop.isFullScreen ? hasWindows : (full || hasWindows)) {
                ++count;
            }
        }
    }
    return count;
}

std::string StashedWorkspace::summaryText() const {
    // The %lld in these formats needs a 64-bit integer, so the counts must stay std::int64_t.
    auto windows = WorkspaceResourceBundle::localizedFormat("%lld windows", {windowCount()});
    auto desktops = WorkspaceResourceBundle::localizedFormat("%lld desktops", {desktopCount()});
    return WorkspaceResourceBundle::localizedFormat("%@, %@", {windows, desktops});
}

std::optional<std::string> StashedWorkspace::noteFirstLine() const {
    std::string line;
    auto firstOf = [](const std::string& candidate) -> std::optional<std::string> {
        auto trimmed = Foundation::trimmingWhitespacesAndNewlines(candidate);
        return trimmed.empty() ? std::nullopt : std::optional(trimmed);
    };
    // For "  \n Plan A \nrest" the outer trim leaves "Plan A \nrest", the break ends the line
    // "Plan A ", and the result is "Plan A".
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
    // The last line has no break after it, so it is judged here. An empty note also arrives here
    // and gives nothing.
    return firstOf(line);
}

std::string StashedWorkspace::suggestedProfileName() const {
    if (auto line = noteFirstLine()) {
        // The cut can fall just after a space, hence the second trim: "Sprint plan for May" is cut
        // to "Sprint plan " and becomes "Sprint plan".
        auto name = Foundation::trimmingWhitespacesAndNewlines(prefix(*line, 12));
        if (!name.empty()) {
            return name;
        }
    }
    std::vector<WindowTools::ApplicationInfo> applications;
    // Adds one entry per window, so an application with three windows is passed to the classifier
    // three times.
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
    // The key is left out when there are no links, and a missing key reads back as an empty map.
    if (!stash.profileWindows.empty()) {
        auto& windows = json["profileWindows"] = nlohmann::json::object();
        for (const auto& [stashed, recorded] : stash.profileWindows) {
            // JSON object keys must be text, so the stashed window's UUID is written as a string
            // and parsed again on reading.
            auto& list = windows[stashed.uuidString()] = nlohmann::json::array();
            for (const auto& window : recorded) {
                list.push_back({{"profileID", window.profileID.uuidString()},
                                {"snapshotUUID", window.snapshotUUID.uuidString()}});
            }
        }
    }
}

namespace {

// Whatever of the links reads: a stash is never refused for them.
std::map<Foundation::UUID, std::vector<StashedProfileWindow>> readProfileWindows(const nlohmann::json& json) {
    std::map<Foundation::UUID, std::vector<StashedProfileWindow>> links;
    auto windows = json.find("profileWindows");
    if (windows == json.end() || !windows->is_object()) {
        return links;
    }
    // The type is checked before get, which would throw on anything but text and so refuse the
    // whole stash.
    auto uuid = [](const nlohmann::json& text) {
        return text.is_string() ? Foundation::UUID::fromString(text.get<std::string>()) : std::nullopt;
    };
    for (const auto& [stashed, recorded] : windows->items()) {
        auto stashedUUID = Foundation::UUID::fromString(stashed);
        if (!stashedUUID || !recorded.is_array()) {
            continue;
        }
        for (const auto& window : recorded) {
            if (!window.is_object()) {
                continue;
            }
            // A missing member becomes null and fails the text check. An entry is kept only when
            // both UUIDs read, and a bad one does not affect its neighbours.
            auto profileID = uuid(window.value("profileID", nlohmann::json()));
            auto snapshotUUID = uuid(window.value("snapshotUUID", nlohmann::json()));
            if (profileID && snapshotUUID) {
                links[*stashedUUID].push_back({*profileID, *snapshotUUID});
            }
        }
    }
    return links;
}

} // namespace

void from_json(const nlohmann::json& json, StashedWorkspace& stash) {
    // Strict: a stash missing any part is no stash at all.
    using Foundation::DecodingError;
    // Presence is checked before any operator[] below, because on a const object that operator
    // must not be given a missing key. A value that is no object is reported as lacking "profile".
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
    stash.profileWindows = readProfileWindows(json);
}

} // namespace Workspace

// The links in profileWindows are left out. Equal stashes still hash alike, and stashes that
// differ only in their links share a hash and are told apart by ==. Hash only fields that ==
// compares, or equal stashes could hash differently.
std::size_t std::hash<Workspace::StashedWorkspace>::operator()(const Workspace::StashedWorkspace& stash) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(stash.profile);
    hasher.combine(stash.note);
    hasher.combine(stash.stashedAt);
    return hasher.finalize();
}
