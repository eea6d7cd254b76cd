/*
 * Converts the stash settings to and from JSON and hashes them for use as a key. Reading first
 * fetches the three required values and checks their types, then fills a fresh object and hands it
 * over only once everything has been read. The two shortcuts take a separate path that accepts
 * absence.
 */
#include "Workspace/Stash/WorkspaceStashConfiguration.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Workspace/Store/RecordHashing.hpp"

namespace Workspace {

namespace {

// The returned reference points into the given JSON, which must outlive it and stay unchanged
// meanwhile. A value that is no object counts as lacking the key.
const nlohmann::json& requiredStashSetting(const nlohmann::json& json, const char* key) {
    using Foundation::DecodingError;
    if (!json.is_object() || !json.contains(key)) {
        throw DecodingError(DecodingError::Kind::keyNotFound, std::string("No value for \"") + key + "\".", {key});
    }
    return json.at(key);
}

std::optional<KeyboardShortcuts::Shortcut> optionalShortcut(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        return std::nullopt;
    }
    // Only absent or null means no shortcut. If a present value fails to convert, the exception
    // goes on to the caller instead of being read as none.
    return found->get<KeyboardShortcuts::Shortcut>();
}

} // namespace

void to_json(nlohmann::json& json, const WorkspaceStashConfiguration& configuration) {
    json = nlohmann::json::object();
    if (configuration.stashShortcut) {
        json["stashShortcut"] = *configuration.stashShortcut;
    }
    if (configuration.resumeShortcut) {
        json["resumeShortcut"] = *configuration.resumeShortcut;
    }
    json["clearAfterRestore"] = configuration.clearAfterRestore;
    json["mergeOfflineDisplaysToMain"] = configuration.mergeOfflineDisplaysToMain;
    json["defaultExcludedBundleIdentifiers"] = configuration.defaultExcludedBundleIdentifiers;
}

void from_json(const nlohmann::json& json, WorkspaceStashConfiguration& configuration) {
    using Foundation::DecodingError;
    const auto& clear = requiredStashSetting(json, "clearAfterRestore");
    const auto& merge = requiredStashSetting(json, "mergeOfflineDisplaysToMain");
    const auto& excluded = requiredStashSetting(json, "defaultExcludedBundleIdentifiers");
    // Checks only that the exclusions form an array; its elements are checked one by one in the
    // loop below.
    if (!clear.is_boolean() || !merge.is_boolean() || !excluded.is_array()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "The stash settings have a value of the wrong type.");
    }
    // Filling a local object leaves the caller's settings untouched when a later step throws, and
    // keeps old exclusions from mixing with the new ones.
    WorkspaceStashConfiguration read;
    read.stashShortcut = optionalShortcut(json, "stashShortcut");
    read.resumeShortcut = optionalShortcut(json, "resumeShortcut");
    read.clearAfterRestore = clear.get<bool>();
    read.mergeOfflineDisplaysToMain = merge.get<bool>();
    for (const auto& identifier : excluded) {
        if (!identifier.is_string()) {
            throw DecodingError(DecodingError::Kind::typeMismatch, "An excluded bundle identifier is not text.");
        }
        read.defaultExcludedBundleIdentifiers.push_back(identifier.get<std::string>());
    }
    configuration = std::move(read);
}

} // namespace Workspace

std::size_t std::hash<Workspace::WorkspaceStashConfiguration>::operator()(
    const Workspace::WorkspaceStashConfiguration& configuration) const noexcept {
    // Takes in the same five fields that == compares, so equal settings hash alike. A field
    // dropped from == must be dropped here too.
    WindowTools::Hasher hasher;
    Workspace::combineOptional(hasher, configuration.stashShortcut);
    Workspace::combineOptional(hasher, configuration.resumeShortcut);
    hasher.combine(configuration.clearAfterRestore);
    hasher.combine(configuration.mergeOfflineDisplaysToMain);
    Workspace::combineList(hasher, configuration.defaultExcludedBundleIdentifiers);
    return hasher.finalize();
}
