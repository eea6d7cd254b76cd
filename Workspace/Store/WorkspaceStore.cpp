/*
 * Holds the workspace profiles in memory and in a user defaults suite, and hands out the engines
 * that work on them. Edits build a new list and pass it to setProfiles, which tidies the window ID
 * registry, writes through the syncer if that is allowed, updates memory and tells observers.
 * Stored data that could not be read is copied aside before it is written over; while no copy can
 * be made, changes stay in memory and a timer retries. Stores come from the make functions, which
 * load profiles and stash before returning, and an engine's factory has to be registered before
 * that engine is first asked for.
 */
#include "Workspace/Store/WorkspaceStore.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Workspace/Store/LegacyWorkspaceProfile.hpp"
#include "Workspace/Store/TargetDisplay.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStoreError.hpp"
#include "coding-support/Diagnostics/CodingLog.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Workspace {

namespace Logger = CoreSupport::Logger;
using CoreSupport::UserDefaultsDataSyncer;
using ProfileList = std::vector<WorkspaceProfile>;

namespace {

// Process-wide registrations, shared by all stores and guarded by the mutex. Readers copy a
// factory out under the lock and call it after letting go.
struct Factories {
    std::mutex mutex;
    std::function<std::shared_ptr<WorkspaceRuntime>()> sharedRuntime;
    WorkspaceStore::EngineFactory<WorkspaceRecorder> recorder;
    WorkspaceStore::EngineFactory<WorkspaceRestorer> restorer;
    WorkspaceStore::EngineFactory<WorkspaceStasher> stasher;
    WorkspaceStore::EngineFactory<WorkspaceController> controller;

    // Picks the member at compile time from the engine type. The last branch serves the controller
    // by elimination, so a further engine type needs its own branch ahead of it.
    template <class Engine> WorkspaceStore::EngineFactory<Engine>& of() {
        if constexpr (std::is_same_v<Engine, WorkspaceRecorder>) return recorder;
        else if constexpr (std::is_same_v<Engine, WorkspaceRestorer>) return restorer;
        else if constexpr (std::is_same_v<Engine, WorkspaceStasher>) return stasher;
        else return controller;
    }
};

Factories& factories() {
    // Made on first use and not destroyed at exit, so it stays valid for code that runs while
    // other statics are torn down.
    static auto* shared = new Factories();
    return *shared;
}

// The engine type is deduced from the factory passed in. Registering again replaces the earlier
// factory, but a store that has already made that engine keeps it.
template <class Engine> void setFactory(WorkspaceStore::EngineFactory<Engine> factory) {
    auto& all = factories();
    std::lock_guard lock(all.mutex);
    all.of<Engine>() = std::move(factory);
}

// The `uuid`s of every recorded window, per profile.
std::map<Foundation::UUID, std::set<Foundation::UUID>> recordedWindowsByProfile(const ProfileList& profiles) {
    std::map<Foundation::UUID, std::set<Foundation::UUID>> result;
    for (const auto& profile : profiles) {
        // The subscript creates an entry even for a profile without windows. setProfiles relies on
        // this: an empty set means prune everything, while a missing entry means the profile is
        // gone.
        auto& uuids = result[profile.id];
        for (const auto& binding : profile.bindings) {
            for (const auto& window : binding.windows) {
                uuids.insert(window.uuid);
            }
        }
    }
    return result;
}

// A full trial decode whose result is thrown away. It separates a list that is really empty from a
// value that only reads as empty.
bool decodesAsProfiles(const Foundation::Data& data) {
    try {
        Foundation::JSONDecoder().decode<ProfileList>(data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// MARK: - Making the store

WorkspaceStore::WorkspaceStore(std::string storeName, std::shared_ptr<WorkspaceRuntime> runtime,
                               std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                               WorkspaceRestoreConfiguration restoreConfiguration,
                               std::optional<Foundation::URL> stashFileURL)
    : syncer_(UserDefaultsDataSyncer<ProfileList>::make({}, Foundation::UserDefaults::suite(suiteName), storeName)),
      storeName_(std::move(storeName)),
      stashFileURL_(std::move(stashFileURL)),
      runtime_(std::move(runtime)), windowIDRegistry_(std::move(windowIDRegistry)),
      restoreConfiguration_(std::move(restoreConfiguration)) {
    syncer_->setValueDescription(Foundation::localizedString("your workspaces"));
}

WorkspaceStore::~WorkspaceStore() = default;

std::shared_ptr<WorkspaceStore> WorkspaceStore::make(std::string storeName, std::shared_ptr<WorkspaceRuntime> runtime,
                                                     std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                                     WorkspaceRestoreConfiguration restoreConfiguration,
                                                     std::optional<Foundation::URL> stashFileURL) {
    // An absent URL means the usual place here, not that there is none. It has to be worked out
    // before the call below, which moves storeName away.
    if (!stashFileURL) {
        stashFileURL = WorkspaceStore::stashFileURL(storeName);
    }
    return makeWithStashPlace(std::move(storeName), std::move(runtime), std::move(windowIDRegistry),
                              std::move(restoreConfiguration), std::move(stashFileURL));
}

// Takes the folders and the bundle identifier from the caller instead of asking the system. Only
// the first folder counts; an empty list makes a store without a stash place, which refuses to
// stash.
std::shared_ptr<WorkspaceStore> WorkspaceStore::make(std::string storeName, std::shared_ptr<WorkspaceRuntime> runtime,
                                                     std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                                     WorkspaceRestoreConfiguration restoreConfiguration,
                                                     const std::vector<Foundation::URL>& applicationSupportFolders,
                                                     const std::optional<std::string>& bundleIdentifier) {
    auto place = stashFileURL(storeName, bundleIdentifier,
                              applicationSupportFolders.empty() ? std::nullopt
                                                                : std::optional(applicationSupportFolders.front()));
    return makeWithStashPlace(std::move(storeName), std::move(runtime), std::move(windowIDRegistry),
                              std::move(restoreConfiguration), std::move(place));
}

std::shared_ptr<WorkspaceStore>
WorkspaceStore::makeWithStashPlace(std::string storeName, std::shared_ptr<WorkspaceRuntime> runtime,
                                   std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                   WorkspaceRestoreConfiguration restoreConfiguration,
                                   std::optional<Foundation::URL> stashFileURL) {
    std::shared_ptr<WorkspaceStore> store(new WorkspaceStore(std::move(storeName), std::move(runtime),
                                                             std::move(windowIDRegistry),
                                                             std::move(restoreConfiguration), std::move(stashFileURL)));
    // Called here and not in the constructor, because weak_from_this and shared_from_this work
    // only once a shared_ptr owns the store, and the retry timer and the engines depend on them.
    store->start();
    return store;
}

// The stash is read straight away and marked as loaded before it is applied, so an observer that
// asks for it during the change event does not read the file again.
void WorkspaceStore::start() {
    subscribeToApplicationTermination();
    loadProfiles();
    auto stash = readStashFile();
    hasLoadedStashedWorkspace_ = true;
    applyStashedWorkspace(std::move(stash));
}

// Built once, on the first call; other threads calling meanwhile wait for it. The runtime factory
// has to be registered by then, since without one the store is built with a null runtime and a
// later registration does not change that.
std::shared_ptr<WorkspaceStore> WorkspaceStore::shared() {
    static std::shared_ptr<WorkspaceStore> store = [] {
        std::function<std::shared_ptr<WorkspaceRuntime>()> makeRuntime;
        {
            auto& all = factories();
            std::lock_guard lock(all.mutex);
            // Copied out so that the factory runs without the lock. A factory that registers
            // others would otherwise wait on a mutex its own thread holds.
            makeRuntime = all.sharedRuntime;
        }
        auto registry = std::make_shared<WorkspaceWindowIDRegistry>();
        return make(std::string(sharedStoreName), makeRuntime ? makeRuntime() : nullptr, std::move(registry),
                    WorkspaceRestoreConfiguration{Concurrency::seconds(0.3), nullptr});
    }();
    return store;
}

// Drops a process from the registry when its application ends. The system may give the same
// process identifier to a later application, whose windows must not inherit the old assignments.
void WorkspaceStore::subscribeToApplicationTermination() {
    // Held weakly, so the subscription does not by itself keep the registry alive.
    std::weak_ptr<WorkspaceWindowIDRegistry> registry = windowIDRegistry_;
    auto subscription = NSWorkspace::sharedWorkspace()
                            .notificationCenter()
                            .publisher(NSWorkspaceDidTerminateApplicationNotification)
                            .sink([registry](const Foundation::Notification& notification) {
                                const auto* application =
                                    notification.objectForKey<std::shared_ptr<NSRunningApplication>>(
                                        NSWorkspaceApplicationKey);
                                // The notification may lack the application or carry an empty
                                // pointer; without a process identifier there is nothing to
                                // forget.
                                if (application == nullptr || !*application) {
                                    return;
                                }
                                if (auto alive = registry.lock()) {
                                    alive->forgetProcess((*application)->processIdentifier());
                                }
                            });
    windowLifecycleSubscriptions_.push_back(std::move(subscription));
}

// MARK: - Engines

void WorkspaceStore::setSharedRuntimeFactory(std::function<std::shared_ptr<WorkspaceRuntime>()> factory) {
    auto& all = factories();
    std::lock_guard lock(all.mutex);
    all.sharedRuntime = std::move(factory);
}
void WorkspaceStore::setRecorderFactory(EngineFactory<WorkspaceRecorder> factory) { setFactory(std::move(factory)); }
void WorkspaceStore::setRestorerFactory(EngineFactory<WorkspaceRestorer> factory) { setFactory(std::move(factory)); }
void WorkspaceStore::setStasherFactory(EngineFactory<WorkspaceStasher> factory) { setFactory(std::move(factory)); }
void WorkspaceStore::setControllerFactory(EngineFactory<WorkspaceController> factory) {
    setFactory(std::move(factory));
}

// Makes the engine on first request and keeps it in the slot, so later calls return the same
// object. Without a factory it throws and leaves the slot empty, so a call after registration can
// still succeed.
template <class Engine> std::shared_ptr<Engine> WorkspaceStore::engine(std::shared_ptr<Engine>& slot) {
    if (slot) {
        return slot;
    }
    EngineFactory<Engine> make;
    {
        auto& all = factories();
        std::lock_guard lock(all.mutex);
        // Copied under the lock and called after it, because a factory that asks the store for
        // another engine takes the same mutex again.
        make = all.of<Engine>();
    }
    if (!make) {
        throw std::logic_error("A workspace engine was asked for before its factory was registered.");
    }
    // The engine receives shared ownership of the store, which works because the make functions
    // put each store in a shared_ptr.
    slot = make(shared_from_this());
    return slot;
}

std::shared_ptr<WorkspaceRecorder> WorkspaceStore::recorder() { return engine(recorder_); }
std::shared_ptr<WorkspaceRestorer> WorkspaceStore::restorer() { return engine(restorer_); }
std::shared_ptr<WorkspaceStasher> WorkspaceStore::stasher() { return engine(stasher_); }
std::shared_ptr<WorkspaceController> WorkspaceStore::controller() { return engine(controller_); }

// MARK: - Profiles

const ProfileList& WorkspaceStore::profiles() const {
    // Callers get a reference to the list itself, and setProfiles replaces what is behind it.
    // Methods that edit therefore take a copy first.
    observationRegistrar_.access(&profiles_);
    if (!profiles_) {
        // Only during construction; afterwards the list is always in memory.
        const_cast<WorkspaceStore*>(this)->profiles_ = syncer_->value();
    }
    return *profiles_;
}

// Replaces the whole list. Without persist only memory changes. With tellsRefusal off, a refused
// write shows no message about the unsaved change, for callers that report the outcome themselves.
// The result is false only when a write was asked for and refused, and even then the new list is
// in memory.
bool WorkspaceStore::setProfiles(ProfileList profiles, bool persist, bool tellsRefusal) {
    auto keeping = recordedWindowsByProfile(profiles);
    // Compares the old list with the new one. A profile that has gone loses all its window
    // assignments; one that stays keeps those of windows it still records. When no list is in
    // memory yet there is nothing to tidy.
    if (profiles_) {
        for (const auto& profile : *profiles_) {
            if (auto kept = keeping.find(profile.id); kept != keeping.end()) {
                windowIDRegistry_->pruneAssignments(profile.id, kept->second);
            } else {
                windowIDRegistry_->forgetProfile(profile.id);
            }
        }
    }
    std::optional<std::string> refusal;
    bool wasUnstored = unstoredChangeReason_.has_value();
    if (persist) {
        refusal = reasonStoredProfilesMayNotBeWritten();
        if (!refusal) {
            // The syncer gets the complete list, so earlier changes that were kept only in memory
            // are part of it. This has to come before the list is moved into the member below.
            syncer_->setValue(profiles);
        }
    }
    if (!profiles_ || *profiles_ != profiles) {
        // Raised before the assignment, as observation requires, and skipped when the list is
        // equal. The event at the end is sent in both cases.
        observationRegistrar_.willSet(&profiles_);
    }
    profiles_ = std::move(profiles);
    if (refusal) {
        keepUnstoredChange(*refusal, tellsRefusal);
    } else if (persist && wasUnstored) {
        // The changes kept in memory until now go with this one.
        storeKeptChanges();
    }
    // Sent after the list is in place, so a subscriber that calls profiles() sees the new one.
    profilesDidChange_.send();
    return !refusal;
}

// Gives the reason a write has to wait, or nothing when it may go ahead. This is more than a
// query: while a copy of unreadable data is missing, each call tries again to make it, and may
// clear the matching flag and show a message.
std::optional<std::string> WorkspaceStore::reasonStoredProfilesMayNotBeWritten() {
    if (!mayWriteStoredProfiles()) {
        return Foundation::localizedString("your saved workspaces cannot be read, and no copy of them could be kept");
    }
    if (hasPartlyReadStoredProfiles_ && !keepPartlyReadStoredProfiles()) {
        return Foundation::localizedString(
            "some of your saved workspaces could not be read in full, and no copy of them could be kept");
    }
    return std::nullopt;
}

void WorkspaceStore::keepUnstoredChange(const std::string& reason, bool tells) {
    // Has to be read before the reason is stored, as it tells the first refusal, which gets an
    // alert, from later ones.
    bool first = !unstoredChangeReason_;
    unstoredChangeReason_ = reason;
    Logger::error("Workspace changes are kept in memory only:", reason);
    if (tells) {
        auto message = Foundation::localizedFormat(
            "This change to your workspaces was not saved: %@. Deskloom keeps it and saves it as soon as it can; if "
            "Deskloom quits before then, it is lost.",
            {reason});
        // An alert for the first, a toast for each one after it while saving stays impossible.
        if (first) {
            showKeptDataMessage(message);
        } else {
            WorkspaceEnvironment::provider()->showToast(message);
        }
    }
    // Runs whether or not the user was told, so a quiet refusal is retried too.
    scheduleUnstoredChangeRetry();
}

// At most one retry waits at a time; further refusals join it. Each scheduling doubles the delay
// for the next one up to the syncer's longest: if the delay stands at 2, this retry waits 2 and
// the following one 4.
void WorkspaceStore::scheduleUnstoredChangeRetry() {
    if (unstoredChangeRetryScheduled_) {
        return;
    }
    unstoredChangeRetryScheduled_ = true;
    double delay = unstoredChangeRetryDelay_;
    unstoredChangeRetryDelay_ = std::min(delay * 2, CoreSupport::UserDefaultsDataSyncerBase::longestRetryDelay);
    // The waiting block must not keep the store alive. If the store is gone when the time comes,
    // the block does nothing.
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(delay), [weak] {
        if (auto self = weak.lock()) {
            // Cleared before the retry, because a retry that is refused again could not schedule
            // its successor while this is still set.
            self->unstoredChangeRetryScheduled_ = false;
            self->retryUnstoredChange();
        }
    });
}

// Writes the list as it is now and not as it was when refused, so all changes made since then go
// out together. If an ordinary write got through meanwhile, the reason is gone and nothing is
// done.
void WorkspaceStore::retryUnstoredChange() {
    if (!unstoredChangeReason_ || !profiles_) {
        return;
    }
    if (auto refusal = reasonStoredProfilesMayNotBeWritten()) {
        // The cause can differ from the one before, so the newest is kept for storeUnsavedChanges
        // to return. No message about the change is shown here; only the next try is set up.
        unstoredChangeReason_ = refusal;
        scheduleUnstoredChangeRetry();
        return;
    }
    syncer_->setValue(*profiles_);
    storeKeptChanges();
}

// Expects the syncer to have the current list already, which both callers see to. It ends the
// unsaved state, sets the retry delay back to its start and forces the write out.
void WorkspaceStore::storeKeptChanges() {
    unstoredChangeReason_.reset();
    unstoredChangeRetryDelay_ = CoreSupport::UserDefaultsDataSyncerBase::firstRetryDelay;
    // Stored at once: the user was told these changes are not saved, and is told when they are. A write that fails
    // now is the syncer's to tell and to try again.
    if (!syncer_->flushPendingSave()) {
        // Reached only when the flush reports no failure, so the user is not told of a save that
        // did not happen.
        Logger::info("Workspace changes kept in memory are saved now");
        WorkspaceEnvironment::provider()->showToast(
            Foundation::localizedString("Your changes to your workspaces are saved now."));
    }
}

// Tries at once instead of waiting for the timer, and returns the reason that still stands, or
// nothing when no change is being held back.
std::optional<std::string> WorkspaceStore::storeUnsavedChanges() {
    retryUnstoredChange();
    return unstoredChangeReason_;
}

// Fills the list in one of two ways. When something is stored, or the suite's file is unreadable,
// it reads that and keeps a copy if the reading lost anything. When nothing is stored, it converts
// the profiles of the legacy suite, if there are some.
void WorkspaceStore::loadProfiles() {
    auto suite = Foundation::UserDefaults::suite(suiteName);
    const auto& key = syncer_->cacheKey();
    // Asks for any object and not just for data, so a value of the wrong type also counts as
    // stored and is not mistaken for a first launch.
    auto stored = suite->objectForKey(key);
    // A suite file that cannot be read reads as empty: its profiles are there all the same, only unreadable.
    bool unreadableFile = suite->unreadableFile().has_value();
    ProfileList profiles;
    bool persist = false;
    if (stored || unreadableFile) {
        std::size_t dropped = 0;
        {
            CodingSupport::DroppedElementsWatch watch;
            // The watch covers only this read. The trial decode further down lies outside its
            // block, so entries dropped there are not counted.
            profiles = syncer_->reload();
            dropped = watch.count();
        }
        // A stored "[]" decodes, so the empty result is real. A value that is not data, or does
        // not decode, marks the empty result as unreadable. A list that came back with entries
        // needs no second decode.
        auto data = suite->dataForKey(key);
        // An empty list is either what is stored or what an unreadable value reads as.
        bool unreadable = unreadableFile || (profiles.empty() && (!data || !decodesAsProfiles(*data)));
        // The next write would leave out what this read dropped: a copy is kept now, and the user told, as for a
        // list that cannot be read at all. When it cannot be kept yet, the next write tries again first.
        hasPartlyReadStoredProfiles_ = !unreadable && dropped > 0;
        // Reset before the copy is tried, because keepUnreadableStoredProfiles shows its failure
        // message for the list only while this flag is false.
        hasUnreadableStoredProfiles_ = false;
        if (unreadable) {
            // Stays true when no copy could be made, which blocks writes until
            // mayWriteStoredProfiles gets one.
            hasUnreadableStoredProfiles_ = !keepUnreadableStoredProfiles();
        } else if (hasPartlyReadStoredProfiles_ && !keepPartlyReadStoredProfiles()) {
            showKeptDataMessage(Foundation::localizedString(
                "Some saved workspace entries could not be read and were left out, and no copy of your saved "
                "workspaces could be kept. They are left as they are; changes to workspaces are not saved until a "
                "copy can be kept."));
        }
    } else {
        hasUnreadableStoredProfiles_ = false;
        hasPartlyReadStoredProfiles_ = false;
        profiles = syncer_->reload();
        // Reached only while nothing is stored under the current key. Converted profiles are
        // persisted at the end, so once they are stored the next launch takes the other branch.
        auto legacySuite = Foundation::UserDefaults::suite(legacySuiteName);
        auto legacy = UserDefaultsDataSyncer<std::vector<LegacyWorkspaceProfile>>::make({}, legacySuite, storeName_)->value();
        if (!legacy.empty()) {
            // Looked up once and only when there is something to convert, so all converted
            // profiles start from the same displays.
            auto displays = currentTargetDisplays();
            profiles.clear();
            for (const auto& profile : legacy) {
                profiles.push_back(profile.makeWorkspaceProfile(displays));
            }
            persist = true;
        }
    }
    // After a plain load persist is false: there is no need to write back what was just read, and
    // for a list read in part it would drop the entries that were left out.
    setProfiles(std::move(profiles), persist);
}

// Returns the key under which the copy lies. An exception means that no copy was made, and both
// callers then hold back the write.
std::string WorkspaceStore::keepStoredProfilesCopy(const Foundation::PropertyListValue& stored) {
    auto suite = Foundation::UserDefaults::suite(suiteName);
    auto backupKey = unreadableProfilesBackupKey();
    // Never over an earlier copy of other data.
    for (int attempt = 2;; ++attempt) {
        // Tries the plain backup key, then "-2", "-3" and so on. A free key takes the copy; one
        // that already holds an equal value is returned as it is, so the same bad data is copied
        // only once.
        auto existing = suite->objectForKey(backupKey);
        if (!existing) {
            suite->set(stored, backupKey);
            return backupKey;
        }
        if (*existing == stored) {
            return backupKey;
        }
        backupKey = unreadableProfilesBackupKey() + "-" + std::to_string(attempt);
    }
}

// True means that the stored profiles may be written over, either because a copy exists or because
// there is nothing left to keep. The unreadable suite file is handled first, since no single key
// can be read out of it.
bool WorkspaceStore::keepUnreadableStoredProfiles() {
    auto suite = Foundation::UserDefaults::suite(suiteName);
    // The whole file: the suite keeps its copy itself, and tells of it once.
    if (auto file = suite->unreadableFile()) {
        // The report is taken at most once, so the message is not repeated on later calls. The
        // return value comes from the file's state instead and stays usable without a report.
        auto report = suite->takeUnreadableFileReport();
        if (report && report->copyPath) {
            Logger::error("The stored workspaces' file cannot be read; a copy of it is kept at", *report->copyPath,
                          "before it is written over. error:", report->reason);
            showKeptDataMessage(Foundation::localizedFormat(
                "Your saved workspaces could not be read. A copy of their file as it was is kept at “%@”; workspaces "
                "you record or change from now on are saved.",
                {*report->copyPath}));
        } else if (report) {
            Logger::error("The stored workspaces' file cannot be read and no copy of it could be kept; it is left as "
                          "it is. file:",
                          report->path, "error:", report->reason);
            showKeptDataMessage(noCopyOfUnreadableProfilesMessage());
        }
        return file->copyPath.has_value();
    }
    // The list under its key.
    const auto& key = syncer_->cacheKey();
    auto stored = suite->objectForKey(key);
    if (auto data = suite->dataForKey(key); !stored || (data && decodesAsProfiles(*data))) {
        // Gone or readable again meanwhile: nothing to keep.
        return true;
    }
    try {
        auto backupKey = keepStoredProfilesCopy(*stored);
        Logger::error("Stored workspaces cannot be read; a copy of them is kept under", backupKey, "in", suiteName,
                      "before they are written over");
        showKeptDataMessage(Foundation::localizedFormat(
            "Your saved workspaces could not be read. A copy of them as they were is kept under “%@” in the “%@” "
            "settings; workspaces you record or change from now on are saved.",
            {backupKey, suiteName}));
        return true;
    } catch (const std::exception& error) {
        Logger::error("Stored workspaces cannot be read and no copy of them could be kept; they are left as they "
                      "are. error:",
                      error.what());
        // Told once; each change refused from then on is told on its own.
        if (!hasUnreadableStoredProfiles_) {
            showKeptDataMessage(noCopyOfUnreadableProfilesMessage());
        }
        return false;
    }
}

std::string WorkspaceStore::noCopyOfUnreadableProfilesMessage() {
    return Foundation::localizedString(
        "Your saved workspaces could not be read, and no copy of them could be kept. They are left as they are; "
        "changes to workspaces are not saved until they can be read or copied.");
}

void WorkspaceStore::showKeptDataMessage(const std::string& message) { WorkspaceEnvironment::showMessage(message); }

// Asking can lift the block by itself: while the flag is set, each call tries again to keep a
// copy, and success clears it. With the flag clear nothing is tried.
bool WorkspaceStore::mayWriteStoredProfiles() {
    if (hasUnreadableStoredProfiles_ && keepUnreadableStoredProfiles()) {
        hasUnreadableStoredProfiles_ = false;
    }
    return !hasUnreadableStoredProfiles_;
}

// True means that the next write may go ahead. The flag stays set after a failure, so the copy is
// tried again before each later write.
bool WorkspaceStore::keepPartlyReadStoredProfiles() {
    // Taken raw from the suite, because the decoded list already lacks the entries that the copy
    // is meant to save.
    auto stored = Foundation::UserDefaults::suite(suiteName)->objectForKey(syncer_->cacheKey());
    std::string backupKey;
    if (stored) {
        try {
            backupKey = keepStoredProfilesCopy(*stored);
        } catch (const std::exception& error) {
            // Tried again at the next write; until then the stored list stays as it is.
            Logger::error("No copy of the stored workspaces read in part could be kept; they are not written over "
                          "until one can be",
                          error.what());
            return false;
        }
    }
    hasPartlyReadStoredProfiles_ = false;
    // The value has gone from the suite meanwhile, so a write can lose nothing and there is no
    // copy to report.
    if (!stored) {
        return true;
    }
    Logger::error("Some stored workspace entries could not be read; the stored workspaces are copied under", backupKey,
                  "in", suiteName, "before they are saved without them");
    showKeptDataMessage(Foundation::localizedFormat(
        "Some saved workspace entries could not be read and were left out. A copy of your saved workspaces as they "
        "were is kept under “%@” in the “%@” settings.",
        {backupKey, suiteName}));
    return true;
}

// Only replaces a profile already in the list. An unknown identifier is ignored, so a late save
// does not bring back a deleted profile. The display check comes first and can throw before
// anything has changed.
void WorkspaceStore::saveProfile(const WorkspaceProfile& profile) {
    validateDisplayAutoRestore(profile);
    auto list = profiles();
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == profile.id; });
    if (found == list.end()) {
        return;
    }
    *found = profile;
    setProfiles(std::move(list), true);
}

// A display may trigger one profile at most. The profile itself is left out by identifier, so
// saving it again with the same display passes. On a conflict it throws with the other profile's
// name and, if one can be found, the display's.
void WorkspaceStore::validateDisplayAutoRestore(const WorkspaceProfile& profile) const {
    if (!profile.restoreOnDisplayConnection) {
        return;
    }
    const auto& identifier = *profile.restoreOnDisplayConnection;
    const auto& list = profiles();
    auto other = std::find_if(list.begin(), list.end(), [&](const WorkspaceProfile& p) {
        return p.id != profile.id && p.restoreOnDisplayConnection == identifier;
    });
    if (other == list.end()) {
        return;
    }
    // Looks for a display with the wanted identifier and a usable name. A match without a name is
    // passed over and the search goes on.
    auto nameAmong = [&](const auto& displays, auto snapshotOf) -> std::optional<std::string> {
        for (const auto& display : displays) {
            const WorkspaceDisplaySnapshot& snapshot = snapshotOf(display);
            if (snapshot.displayIdentifier == identifier) {
                if (auto name = snapshot.resolvedName(); name && !name->empty()) {
                    return name;
                }
            }
        }
        return std::nullopt;
    };
    auto itself = [](const WorkspaceDisplaySnapshot& display) -> const WorkspaceDisplaySnapshot& { return display; };
    auto ofTarget = [](const TargetDisplay& display) -> const WorkspaceDisplaySnapshot& { return display.display; };
    // The places are tried in turn: displays connected now, then those saved in this profile, then
    // those of the conflicting one. The saved ones help when the display is not connected.
    auto name = nameAmong(WorkspaceDisplaySnapshot::currentDisplays(), itself);
    if (!name) name = nameAmong(profile.displays, ofTarget);
    if (!name) name = nameAmong(other->displays, ofTarget);
    throw WorkspaceStoreError(
        WorkspaceStoreError::DisplayAutoRestoreConflict{identifier, other->name, name.value_or("")});
}

// Returns false only when no such profile exists. A refused write still gives true, as the profile
// has left the list in memory. setProfiles also drops its window assignments, because its
// identifier is missing from the new list.
bool WorkspaceStore::deleteProfile(const Foundation::UUID& profileID) {
    auto list = profiles();
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == profileID; });
    if (found == list.end()) {
        Logger::verboseAt(Logger::items("Workspace delete skipped missing profile", profileID.uuidString()), " ",
                          CoreSupport::LogSite{__FILE__, "delete(profileID:)", __LINE__});
        return false;
    }
    list.erase(found);
    setProfiles(std::move(list), true);
    return true;
}

// The target offset counts positions in the list before the move, and the moved profiles keep
// their order. Moving offsets 0 and 2 of A, B, C, D to 3 leaves B, D as the rest and lowers the
// destination to 1, which gives B, A, C, D.
bool WorkspaceStore::moveProfiles(const std::set<std::int64_t>& fromOffsets, std::int64_t toOffset) {
    const auto& current = profiles();
    auto count = static_cast<std::int64_t>(current.size());
    // The set is sorted, so checking its first and last offsets covers all of them. A target equal
    // to the count is allowed and means the end.
    if (fromOffsets.empty() || *fromOffsets.begin() < 0 || *fromOffsets.rbegin() >= count || toOffset < 0 ||
        toOffset > count) {
        return false;
    }
    ProfileList moved;
    ProfileList rest;
    std::int64_t destination = toOffset;
    for (std::int64_t i = 0; i < count; ++i) {
        if (fromOffsets.contains(i)) {
            moved.push_back(current[static_cast<std::size_t>(i)]);
            // A moved profile from before the target no longer takes up a place there, so the
            // insertion point in the shortened list shifts back by one.
            if (i < toOffset) --destination;
        } else {
            rest.push_back(current[static_cast<std::size_t>(i)]);
        }
    }
    rest.insert(rest.begin() + destination, moved.begin(), moved.end());
    // Moving offset 1 to 1 or to 2 puts the profile back where it was; such a move is neither
    // written nor announced.
    if (rest == current) {
        return false;
    }
    setProfiles(std::move(rest), true);
    return true;
}

// An absent symbol clears the icon. Returns the profile as changed, or nothing when the identifier
// is unknown.
std::optional<WorkspaceProfile> WorkspaceStore::updateSFSymbol(const Foundation::UUID& profileID,
                                                               std::optional<std::string> sfsymbol) {
    auto list = profiles();
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == profileID; });
    if (found == list.end()) {
        Logger::verboseAt(Logger::items("Workspace SF Symbol update skipped missing profile", profileID.uuidString()),
                          " ", CoreSupport::LogSite{__FILE__, "updateSFSymbol(profileID:sfsymbol:)", __LINE__});
        return std::nullopt;
    }
    found->sfsymbol = std::move(sfsymbol);
    // Copied before the next line, which moves away the list that the iterator points into.
    WorkspaceProfile updated = *found;
    setProfiles(std::move(list), true);
    return updated;
}

// Finds the profile that has a layout whose desktop currently resolves to this space. If several
// do, the latest recording wins; with equal dates the one earlier in the list stays, because the
// comparison is strict.
std::optional<WorkspaceProfile> WorkspaceStore::profileOwningSpace(const std::string& spaceUUID) const {
    const WorkspaceProfile* owner = nullptr;
    for (const auto& profile : profiles()) {
        bool owns = false;
        for (const auto& relationship : profile.validRelationships()) {
            try {
                auto resolution = profile.resolveSpace(relationship.bindingID);
                // A resolution without a space does not count, even if its identifier matches. One
                // matching layout is enough, so the search in this profile stops there.
                if (resolution && resolution->space && resolution->targetSpaceUUID == spaceUUID) {
                    owns = true;
                    break;
                }
            } catch (const std::exception&) {
                // A layout whose desktop cannot be resolved owns nothing.
            }
        }
        if (owns && (owner == nullptr || profile.recordedAt.value() > owner->recordedAt.value())) {
            owner = &profile;
        }
    }
    // Returned as a copy, so the result does not depend on the list staying unchanged.
    return owner ? std::optional(*owner) : std::nullopt;
}

} // namespace Workspace
