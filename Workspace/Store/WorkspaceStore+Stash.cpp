/*
 * Keeps the one stashed workspace as a JSON file under Application Support and as an observed
 * value in memory. Reads go through loadedStash, which loads the file on first use; edits work on
 * a copy and go through setStashedWorkspace, which changes the disk first and memory second. Two
 * flags set by readStashFile carry what was learnt about the file to the next write, so that a
 * damaged file is copied before it is replaced. Turning the stash into a saved profile touches two
 * separate stores, so it runs in a fixed order with a rollback.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "coding-support/Diagnostics/CodingLog.hpp"

#include <algorithm>

namespace Workspace {

using CoreSupport::LogSite;
namespace Logger = CoreSupport::Logger;

namespace {

// Gathers the window uuids over all bindings. applyStashedWorkspace hands the set to the registry
// as the windows whose assignments may stay.
std::set<Foundation::UUID> recordedWindows(const WorkspaceProfile& profile) {
    std::set<Foundation::UUID> uuids;
    for (const auto& binding : profile.bindings) {
        for (const auto& window : binding.windows) {
            uuids.insert(window.uuid);
        }
    }
    return uuids;
}

// Whether the profile list in storage holds a profile with this identifier.
bool storedListHolds(const Foundation::UserDefaults& suite, const std::string& key, const Foundation::UUID& id) {
    // Asks the defaults suite instead of the list in memory, because the caller wants to know
    // whether its write arrived.
    auto data = suite.dataForKey(key);
    if (!data) {
        return false;
    }
    // With exceptions turned off, bad text gives a discarded value, which is not an array. Broken
    // data therefore counts as not holding the profile.
    auto stored = nlohmann::json::parse(data->view(), nullptr, false);
    if (!stored.is_array()) {
        return false;
    }
    // Comparing identifiers in their JSON form means that entries need not decode as whole
    // profiles to be recognised.
    const nlohmann::json wanted = id;
    return std::any_of(stored.begin(), stored.end(), [&](const nlohmann::json& entry) {
        return entry.is_object() && entry.contains("id") && entry["id"] == wanted;
    });
}

// The line number comes from the caller, so the log points at the place that failed and not at
// this helper.
void logWriteFailure(const std::optional<Foundation::URL>& url, const std::exception& error, int line) {
    Logger::errorAt(Logger::items("Failed to persist stashed workspace to disk", url ? url->path() : std::string("nil"),
                                  error.what()),
                    " ",
                    LogSite{__FILE__, "stashedWorkspace", line});
}

} // namespace

// MARK: - The file

std::optional<Foundation::URL> WorkspaceStore::stashFileURL(const std::string& storeName) {
    // Uses the first folder found for the user. Without one the overload below returns nothing,
    // and the store then has no place for a stash.
    auto folders = Foundation::FileManager::defaultManager().urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                                                                  Foundation::SearchPathDomainMask::userDomainMask);
    return stashFileURL(storeName, Foundation::Bundle::main().bundleIdentifier(),
                        folders.empty() ? std::nullopt : std::optional(folders.front()));
}

// Only builds the path; the folder is created later, at the first write. A store named "team/a"
// gets "stashed-workspace-team_a.json", while the shared store gets the name without a suffix. An
// absent or empty bundle identifier makes the folder "Workspace".
std::optional<Foundation::URL> WorkspaceStore::stashFileURL(const std::string& storeName,
                                                            const std::optional<std::string>& bundleIdentifier,
                                                            const std::optional<Foundation::URL>& applicationSupport) {
    if (!applicationSupport) {
        return std::nullopt;
    }
    auto folder = applicationSupport->appendingPathComponent(bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier
                                                                                            : "Workspace",
                                              true);
    std::string name = storeName;
    // A slash left in the name would be taken as a folder boundary in the path.
    std::replace(name.begin(), name.end(), '/', '_');
    return folder.appendingPathComponent(name == sharedStoreName ? "stashed-workspace.json"
                                                                 : "stashed-workspace-" + name + ".json");
}

// Serves both the log line in readStashFile and the throw in writeStashedWorkspaceToDisk, so both
// name the same cause.
Foundation::CocoaError WorkspaceStore::missingStashPlaceError() {
    return Foundation::CocoaError(Foundation::CocoaError::Code::fileNoSuchFile, "Application Support");
}

// Returns nothing for a missing file as well as for one that does not decode. readStashFile tells
// the two apart by asking afterwards whether the file exists.
std::optional<StashedWorkspace> WorkspaceStore::loadStashedWorkspaceFromDisk() const {
    if (!stashFileURL_ || !Foundation::FileManager::defaultManager().fileExists(*stashFileURL_)) {
        return std::nullopt;
    }
    try {
        return Foundation::JSONDecoder().decode<StashedWorkspace>(Foundation::Data::contentsOf(*stashFileURL_));
    } catch (const std::exception& error) {
        // The file stays: it is the user's only copy of the stash.
        Logger::warningAt(Logger::items("Failed to load stashed workspace from disk", stashFileURL_->path(), error.what()),
                          " ", LogSite{__FILE__, "loadStashedWorkspaceFromDisk()", __LINE__});
        return std::nullopt;
    }
}

// The suffix goes after the full file name, as in "stashed-workspace.json.unreadable-backup", so
// the copy lies beside the original.
Foundation::URL WorkspaceStore::unreadableStashBackupURL() const {
    return Foundation::URL::fileURLWithPath(stashFileURL().path() + ".unreadable-backup");
}

// Sets both flags anew on each call. No file gives false for both; a stash that decodes with one
// entry dropped is damaged but not unreadable; a file that does not decode is both. An unreadable
// file is copied here at once, a merely damaged one not before the next write.
std::optional<StashedWorkspace> WorkspaceStore::readStashFile() {
    if (!stashFileURL_) {
        // Nowhere to keep a stash: none is read, and stashing is refused rather than written where it would not last.
        Logger::error("The stash has no place: no Application Support folder was found; stashing is refused. error:",
                      missingStashPlaceError().what());
        stashFileIsUnreadable_ = false;
        stashFileIsDamaged_ = false;
        return std::nullopt;
    }
    // Has to exist before the load, so that its count covers the entries dropped during the
    // decode.
    CodingSupport::DroppedElementsWatch watch;
    auto stash = loadStashedWorkspaceFromDisk();
    stashFileIsUnreadable_ = !stash && Foundation::FileManager::defaultManager().fileExists(*stashFileURL_);
    stashFileIsDamaged_ = stash ? watch.count() > 0 : stashFileIsUnreadable_;
    if (stashFileIsUnreadable_) {
        // The stash is gone from view: the user hears of it now, not at the next stash.
        try {
            keepDamagedStashFile();
        } catch (const std::exception& error) {
            // Both flags are still set at this point, so the next change to the stash tries the
            // copy again and is refused if that fails too.
            Logger::error("The stash file cannot be read and no copy of it could be kept; it is left as it is:",
                          stashFileURL_->path(), error.what());
            showKeptDataMessage(Foundation::localizedFormat(
                "The stashed workspace could not be read, and no copy of its file “%@” could be kept. The file is "
                "left as it is.",
                {stashFileURL_->path()}));
        }
    }
    return stash;
}

// Has to run before the stash file is replaced or removed. It does nothing unless the damage flag
// is set. When no copy can be made it throws with the flags unchanged, and that exception is what
// stops the caller's write.
void WorkspaceStore::keepDamagedStashFile() {
    auto& files = Foundation::FileManager::defaultManager();
    if (!stashFileIsDamaged_) {
        return;
    }
    // The file has gone meanwhile, so a write can no longer destroy anything and need not wait for
    // a copy.
    if (!stashFileURL_ || !files.fileExists(*stashFileURL_)) {
        stashFileIsDamaged_ = false;
        return;
    }
    auto contents = Foundation::Data::contentsOf(*stashFileURL_);
    auto backup = unreadableStashBackupURL();
    // Never over an earlier copy of other contents.
    for (int attempt = 2;; ++attempt) {
        // Tries the plain backup name, then the same name with "-2", "-3" and so on. A free name
        // takes the copy. A name that already holds the same bytes ends the search, so launching
        // repeatedly with the same bad file does not pile up copies.
        if (!files.fileExists(backup)) {
            contents.write(backup, Foundation::Data::WritingOptions{.atomic = true});
            break;
        }
        if (Foundation::Data::contentsOf(backup) == contents) {
            break;
        }
        backup = Foundation::URL::fileURLWithPath(unreadableStashBackupURL().path() + "-" + std::to_string(attempt));
    }
    // Cleared only once a copy is known to exist. The other flag then selects the message: nothing
    // could be read, or only a part.
    stashFileIsDamaged_ = false;
    if (stashFileIsUnreadable_) {
        stashFileIsUnreadable_ = false;
        Logger::error("The stash file could not be read; it is copied to", backup.path());
        showKeptDataMessage(Foundation::localizedFormat(
            "The stashed workspace could not be read. A copy of its file as it was is kept at “%@”.",
            {backup.path()}));
        return;
    }
    Logger::error("The stash file could not be read in full; it is copied to", backup.path(),
                  "before it is written over");
    showKeptDataMessage(Foundation::localizedFormat(
        "The stashed workspace could not be read in full. A copy of its file as it was is kept at “%@”.",
        {backup.path()}));
}

// Makes the file match the argument: a stash replaces it, no stash removes it. Memory and the
// damage flags are left alone, so callers run keepDamagedStashFile before this and
// applyStashedWorkspace after it.
void WorkspaceStore::writeStashedWorkspaceToDisk(const std::optional<StashedWorkspace>& stash) const {
    auto& files = Foundation::FileManager::defaultManager();
    if (!stashFileURL_) {
        if (!stash) {
            // No place, so no file: nothing to remove.
            return;
        }
        // Unlike clearing, storing without a place is an error, because the caller has to learn
        // that nothing was kept.
        throw missingStashPlaceError();
    }
    if (!stash) {
        if (files.fileExists(*stashFileURL_)) {
            files.removeItem(*stashFileURL_);
        }
        return;
    }
    auto folder = stashFileURL_->deletingLastPathComponent();
    if (!files.fileExists(folder)) {
        files.createDirectory(folder, true);
    }
    Foundation::JSONEncoder encoder;
    encoder.outputFormatting.prettyPrinted = true;
    encoder.outputFormatting.sortedKeys = true;
    // The atomic option swaps in the finished file, so a crash during the write leaves the earlier
    // stash whole.
    encoder.encode(*stash).write(*stashFileURL_, Foundation::Data::WritingOptions{.atomic = true});
}

// MARK: - In memory

void WorkspaceStore::applyStashedWorkspace(std::optional<StashedWorkspace> stash) {
    observationRegistrar_.access(&stashedWorkspace_);
    // Tidies the registry against the old stash before it is replaced. Another profile, or none,
    // drops all its assignments; the same profile keeps those of windows still recorded. With
    // windows A and B before and only B after, A's assignment goes.
    if (const auto& old = stashedWorkspace_) {
        if (!stash || stash->profile.id != old->profile.id) {
            windowIDRegistry_->forgetProfile(old->profile.id);
        } else {
            windowIDRegistry_->pruneAssignments(old->profile.id, recordedWindows(stash->profile));
        }
    }
    // willSet has to come before the assignment and is raised only for a real change. The subject
    // below sends on each call, changed or not.
    if (stashedWorkspace_ != stash) {
        observationRegistrar_.willSet(&stashedWorkspace_);
    }
    stashedWorkspace_ = std::move(stash);
    stashedWorkspaceDidChange_.send();
}

// Returns a reference into the store. Writing through it would bypass the file and the observers,
// so the methods here copy the value, edit the copy and pass that on.
std::optional<StashedWorkspace>& WorkspaceStore::loadedStash() {
    observationRegistrar_.access(&hasLoadedStashedWorkspace_);
    if (!hasLoadedStashedWorkspace_) {
        // Assigned directly and not through applyStashedWorkspace, so a first read on demand sends
        // no change event.
        stashedWorkspace_ = readStashFile();
        observationRegistrar_.willSet(&hasLoadedStashedWorkspace_);
        hasLoadedStashedWorkspace_ = true;
    }
    observationRegistrar_.access(&stashedWorkspace_);
    return stashedWorkspace_;
}

bool WorkspaceStore::hasLoadedStashedWorkspace() const {
    observationRegistrar_.access(&hasLoadedStashedWorkspace_);
    return hasLoadedStashedWorkspace_;
}

std::optional<StashedWorkspace> WorkspaceStore::stashedWorkspace() { return loadedStash(); }

// Throws when the copy of a damaged file or the write fails, and the stash in memory then stays as
// it was. Clearing the stash and the update methods below pass the same exception on to their
// callers.
void WorkspaceStore::setStashedWorkspace(std::optional<StashedWorkspace> stash) {
    try {
        keepDamagedStashFile();
        writeStashedWorkspaceToDisk(stash);
    } catch (const std::exception& error) {
        logWriteFailure(stashFileURL_, error, __LINE__);
        throw;
    }
    applyStashedWorkspace(std::move(stash));
}

// Takes over whatever the file holds now, so a missing or unreadable file empties the stash in
// memory. The loaded flag is set before the change is announced, so an observer that asks for the
// stash does not start a second read.
void WorkspaceStore::reloadStashedWorkspace() {
    auto stash = readStashFile();
    if (!hasLoadedStashedWorkspace_) {
        observationRegistrar_.willSet(&hasLoadedStashedWorkspace_);
        hasLoadedStashedWorkspace_ = true;
    }
    applyStashedWorkspace(std::move(stash));
}

void WorkspaceStore::clearStash() { setStashedWorkspace(std::nullopt); }

void WorkspaceStore::updateStashNote(const std::string& note) {
    auto stash = loadedStash();
    // An unchanged note returns here and costs no disk write.
    if (!stash || stash->note == note) {
        return;
    }
    stash->note = note;
    setStashedWorkspace(std::move(stash));
}

// A stash carries neither a display trigger nor a shortcut. Both are removed before the
// comparison, so a profile that differs from the stash only by having them causes no write.
void WorkspaceStore::updateStashedProfile(const WorkspaceProfile& profile) {
    auto stash = loadedStash();
    if (!stash) {
        return;
    }
    WorkspaceProfile stripped = profile;
    stripped.restoreOnDisplayConnection = std::nullopt;
    stripped.shortcut = std::nullopt;
    if (stripped == stash->profile) {
        return;
    }
    stash->profile = std::move(stripped);
    setStashedWorkspace(std::move(stash));
}

// Returns the new profile, or nothing when there is no stash; a failure throws and keeps the
// stash. The order matters: check that the list may be written, copy a damaged stash file, store
// the profile, confirm that it arrived, remove the file, and only then move the window IDs and
// clear memory.
std::optional<WorkspaceProfile> WorkspaceStore::saveStashAsProfile() {
    auto stash = loadedStash();
    if (!stash) {
        return std::nullopt;
    }
    if (!mayWriteStoredProfiles()) {
        throw Foundation::Error(Foundation::localizedString(
            "The stash was kept: saved workspaces cannot be read, so a new workspace cannot be saved."));
    }
    // The identifier is not taken from the stash, and the icon, colour, shortcut and display
    // trigger stay at their defaults.
    WorkspaceProfile profile;
    profile.name = stash->suggestedProfileName();
    profile.recordedAt = stash->stashedAt;
    profile.bindings = stash->profile.bindings;
    profile.displays = stash->profile.displays;
    profile.bindingRelationships = stash->profile.bindingRelationships;
    profile.focusWindowID = stash->profile.focusWindowID;
    profile.restoreMode = stash->profile.restoreMode;
    profile.launchMissingWindows = stash->profile.launchMissingWindows;
    profile.needsRerecord = stash->profile.needsRerecord;
    // Fetched early because clearing the stash at the end makes the registry forget what it holds
    // under the stash's profile.
    auto mappings = windowIDRegistry_->windowIDs(stash->profile.id);

    try {
        keepDamagedStashFile();
    } catch (const std::exception& error) {
        logWriteFailure(stashFileURL_, error, __LINE__);
        throw;
    }
    // The new workspace is stored before the stash file goes: a crash in between leaves both, never neither.
    auto previous = profiles();
    // The untouched list is kept for the two rollbacks below.
    auto list = previous;
    list.push_back(profile);
    // Refused or not, this operation tells of its own outcome.
    setProfiles(std::move(list), true, false);
    // Forces out a save the syncer may still be holding back, so the check that follows looks at
    // the real outcome.
    syncer_->flushPendingSave();
    if (!storedListHolds(*Foundation::UserDefaults::suite(suiteName), syncer_->cacheKey(), profile.id)) {
        Logger::error("The stash is kept: the workspace made from it could not be stored");
        // Takes the new workspace out of the list again, so it does not stand beside the stash it
        // was made from.
        setProfiles(std::move(previous), true, false);
        throw Foundation::Error(
            Foundation::localizedString("The stash was kept: the new workspace could not be saved."));
    }
    try {
        writeStashedWorkspaceToDisk(std::nullopt);
    } catch (const std::exception& error) {
        logWriteFailure(stashFileURL_, error, __LINE__);
        // Were the new workspace to stay, the stash would come back at the next launch and could be saved again.
        setProfiles(std::move(previous), true, false);
        // The new workspace has already reached storage, so its removal has to be flushed as well;
        // otherwise quitting soon after could leave it there.
        syncer_->flushPendingSave();
        throw;
    }
    if (!mappings.empty()) {
        // Puts the window assignments under the new profile's identifier, so windows matched for
        // the stash stay matched for the workspace.
        windowIDRegistry_->replaceWindowIDs(profile.id, mappings);
    }
    applyStashedWorkspace(std::nullopt);
    return profile;
}

} // namespace Workspace
