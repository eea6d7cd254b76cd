/*
 * Turns a workspace profile into JSON and back, and hashes it for unordered containers. Writing
 * and reading use the same key strings, so a key changed on one side alone would cut stored
 * profiles off from that field. Reading assigns the target field by field, and the hash visits the
 * same fields as the defaulted equality in the header. A new field therefore needs a line in each
 * of the three functions.
 */
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Utils/Color/Color+Hex.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

void to_json(nlohmann::json& json, const WorkspaceProfile& profile) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(profile.id, {"id"});
    container.encodeForAlternativeKeys(profile.name, {"name"});
    container.encodeForAlternativeKeys(profile.recordedAt, {"recordedAt"});
    container.encodeForAlternativeKeys(profile.bindings, {"bindings"});
    container.encodeForAlternativeKeys(profile.displays, {"displays"});
    container.encodeForAlternativeKeys(profile.bindingRelationships, {"bindingRelationships"});
    container.encodeForAlternativeKeys(profile.sfsymbol, {"sfsymbol"});
    // The colour is stored as hex text, so the key is written only when there is a colour to
    // convert. Reading takes a missing key as no colour.
    if (profile.symbolColor) {
        container.encodeForAlternativeKeys(Utils::hexString(*profile.symbolColor), {"symbolColor"});
    }
    container.encodeForAlternativeKeys(profile.shortcut, {"shortcut"});
    container.encodeForAlternativeKeys(profile.focusWindowID, {"focusWindowID"});
    container.encodeForAlternativeKeys(profile.restoreMode, {"restoreMode"});
    container.encodeForAlternativeKeys(profile.launchMissingWindows, {"launchMissingWindows"});
    container.encodeForAlternativeKeys(profile.restoreOnDisplayConnection, {"restoreOnDisplayConnection"});
    container.encodeForAlternativeKeys(profile.needsRerecord, {"needsRerecord"});
}

void from_json(const nlohmann::json& json, WorkspaceProfile& profile) {
    CodingSupport::KeyedDecodingContainer container(json);
    // Fields are assigned as they are read, so an exception part-way leaves the target half
    // filled. A caller that catches one should drop the profile.
    profile.id = container.decodeForAlternativeKeys<Foundation::UUID>({"id"});
    profile.name = container.decodeForAlternativeKeys<std::string>({"name"});
    profile.recordedAt = container.decodeForAlternativeKeys<Finite<Foundation::Date>>({"recordedAt"});
    profile.bindings = container.decodeForAlternativeKeysOrDefault<std::vector<WorkspaceBinding>>({"bindings"}, {});
    profile.displays = container.decodeForAlternativeKeysOrDefault<std::vector<TargetDisplay>>({"displays"}, {});
    profile.bindingRelationships =
        container.decodeForAlternativeKeysOrDefault<std::vector<BindingRelationship>>({"bindingRelationships"}, {});
    profile.sfsymbol = container.decodeForAlternativeKeys<std::optional<std::string>>({"sfsymbol"});
    // Cleared first because the assignment below is conditional. Without this, decoding into a
    // profile that already has a colour would keep the old one when the key is absent or its text
    // is empty.
    profile.symbolColor.reset();
    if (auto text = container.decodeForAlternativeKeys<std::optional<std::string>>({"symbolColor"});
        text && !text->empty()) {
        profile.symbolColor = Utils::colorFromHexString(*text);
    }
    profile.shortcut = container.decodeForAlternativeKeys<std::optional<KeyboardShortcuts::Shortcut>>({"shortcut"});
    profile.focusWindowID = container.decodeForAlternativeKeys<std::optional<Foundation::UUID>>({"focusWindowID"});
    // The fallbacks for the mode and the two flags repeat the member initialisers of the struct:
    // partial, true and false. Change both places together, or a profile read without these keys
    // would behave differently from a newly made one.
    profile.restoreMode =
        container.decodeForAlternativeKeysOrDefault<WorkspaceRestoreMode>({"restoreMode"}, WorkspaceRestoreMode::partial);
    profile.launchMissingWindows = container.decodeForAlternativeKeysOrDefault<bool>({"launchMissingWindows"}, true);
    profile.restoreOnDisplayConnection =
        container.decodeForAlternativeKeys<std::optional<std::string>>({"restoreOnDisplayConnection"});
    profile.needsRerecord = container.decodeForAlternativeKeysOrDefault<bool>({"needsRerecord"}, false);
}

} // namespace Workspace

// Equal profiles must give equal hashes, so what is combined here has to be part of operator==
// too. The function is noexcept, so an exception from a combine step would end the program.
std::size_t std::hash<Workspace::WorkspaceProfile>::operator()(const Workspace::WorkspaceProfile& profile) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(profile.id);
    hasher.combine(profile.name);
    hasher.combine(profile.recordedAt);
    Workspace::combineList(hasher, profile.bindings);
    Workspace::combineList(hasher, profile.displays);
    Workspace::combineList(hasher, profile.bindingRelationships);
    Workspace::combineOptional(hasher, profile.sfsymbol);
    Workspace::combineOptional(hasher, profile.symbolColor);
    Workspace::combineOptional(hasher, profile.shortcut);
    Workspace::combineOptional(hasher, profile.focusWindowID);
    // The mode goes in as its integer value: partial is 0 and full is 1.
    hasher.combine(static_cast<int>(profile.restoreMode));
    hasher.combine(profile.launchMissingWindows);
    Workspace::combineOptional(hasher, profile.restoreOnDisplayConnection);
    hasher.combine(profile.needsRerecord);
    return hasher.finalize();
}
