#pragma once

#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Combine/Subjects/PassthroughSubject.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Workspace/Stash/StashedWorkspace.hpp"
#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

class WorkspaceRuntime;
class WorkspaceRecorder;
class WorkspaceRestorer;
class WorkspaceStasher;
class WorkspaceController;

// What the store hands the restorer (and its provider to the stasher).
struct WorkspaceRestoreConfiguration {
    Concurrency::Duration delay = Concurrency::seconds(0.3);
    // Nothing: the engines read the process-wide provider each time.
    std::shared_ptr<WorkspaceEnvironmentProvider> provider;
};

// The saved workspace profiles and the stashed workspace. Keeps the list in memory and in the user-defaults suite
// "WorkspaceStoreV2" (saved half a second after the last change), migrates profiles from the older suite once the
// current one has none, keeps the window-identity registry in step with the list, publishes changes, and makes the
// engines that work on profiles at their first use. Main thread; observable (reads of `profiles`,
// `stashedWorkspace` and `hasLoadedStashedWorkspace` are tracked).
//
// Stored profiles that cannot be read (the list under its key, or the suite's whole file) are never written over unseen:
// a copy is kept first (under a key of the suite, or as a file beside it) and the user is told where it is; saves then
// go on. When no copy can be kept the stored profiles stay as they are, the user is told, and edits stay in memory,
// each refused save told as well, until a copy can be kept or the stored list reads again. Stored profiles read without
// some of their entries (a damaged layout, window or display) keep the entries that could be read; before the first
// write over them a copy of the stored value is kept in the same way and the user is told where it is. The stash
// file is treated alike: a copy of a damaged file is kept beside it before it is first written over or removed.
class WorkspaceStore : public std::enable_shared_from_this<WorkspaceStore> {
public:
    static constexpr std::string_view suiteName = "WorkspaceStoreV2";
    static constexpr std::string_view legacySuiteName = "WorkspaceStore";
    static constexpr std::string_view sharedStoreName = "Default";

    template <class Engine>
    using EngineFactory = std::function<std::shared_ptr<Engine>(const std::shared_ptr<WorkspaceStore>& store)>;

    // `stashFileURL` nothing: the default place for the store's name.
    static std::shared_ptr<WorkspaceStore> make(std::string storeName, std::shared_ptr<WorkspaceRuntime> runtime,
                                                std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                                WorkspaceRestoreConfiguration restoreConfiguration = {},
                                                std::optional<Foundation::URL> stashFileURL = std::nullopt);
    // The stash file in its place under the first of the folders the system reports for Application Support; without
    // one the store has no place for it (see `hasStashFilePlace`).
    static std::shared_ptr<WorkspaceStore> make(std::string storeName, std::shared_ptr<WorkspaceRuntime> runtime,
                                                std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                                WorkspaceRestoreConfiguration restoreConfiguration,
                                                const std::vector<Foundation::URL>& applicationSupportFolders,
                                                const std::optional<std::string>& bundleIdentifier);
    // "Default", made on first use with a new registry and the runtime of the registered factory.
    static std::shared_ptr<WorkspaceStore> shared();

    // How the engines and the shared store's runtime are made. The code that builds each registers it once, before
    // first use; an engine asked for without a factory is a programming error (`std::logic_error`).
    static void setSharedRuntimeFactory(std::function<std::shared_ptr<WorkspaceRuntime>()> factory);
    static void setRecorderFactory(EngineFactory<WorkspaceRecorder> factory);
    static void setRestorerFactory(EngineFactory<WorkspaceRestorer> factory);
    static void setStasherFactory(EngineFactory<WorkspaceStasher> factory);
    static void setControllerFactory(EngineFactory<WorkspaceController> factory);

    ~WorkspaceStore();
    WorkspaceStore(const WorkspaceStore&) = delete;
    WorkspaceStore& operator=(const WorkspaceStore&) = delete;

    const std::string& storeName() const { return storeName_; }
    const std::shared_ptr<WorkspaceRuntime>& runtime() const { return runtime_; }
    const std::shared_ptr<WorkspaceWindowIDRegistry>& windowIDRegistry() const { return windowIDRegistry_; }
    const WorkspaceRestoreConfiguration& restoreConfiguration() const { return restoreConfiguration_; }

    // Each made at its first use and kept.
    std::shared_ptr<WorkspaceRecorder> recorder();
    std::shared_ptr<WorkspaceRestorer> restorer();
    std::shared_ptr<WorkspaceStasher> stasher();
    std::shared_ptr<WorkspaceController> controller();

    // MARK: Profiles

    // Valid until the list changes.
    const std::vector<WorkspaceProfile>& profiles() const;
    // Replaces the list: the registry drops the windows of profiles and recorded windows that left it, the list is
    // saved (when `persist`), views are told when it differs, and `profilesDidChange` is sent in any case.
    // False when the list is kept in memory only: the stored profiles may not be written over yet (see below). The
    // store then tells the user, unless `tellsRefusal` is false because the caller tells of it itself, and tries
    // again until the list can be stored.
    bool setProfiles(std::vector<WorkspaceProfile> profiles, bool persist = true, bool tellsRefusal = true);
    // Reads the list from storage again; with nothing stored, migrates the legacy suite.
    void loadProfiles();
    // Replaces the profile with the same `id`; a profile not in the list is ignored. Throws `WorkspaceStoreError`.
    void saveProfile(const WorkspaceProfile& profile);
    // Throws `WorkspaceStoreError` when another profile restores automatically on the same display.
    void validateDisplayAutoRestore(const WorkspaceProfile& profile) const;
    // False when no profile has the identifier.
    bool deleteProfile(const Foundation::UUID& profileID);
    // Moves the profiles at `fromOffsets` as one block before `toOffset` (positions before the move). False when
    // the offsets are out of range or the order stays the same.
    bool moveProfiles(const std::set<std::int64_t>& fromOffsets, std::int64_t toOffset);
    std::optional<WorkspaceProfile> updateSFSymbol(const Foundation::UUID& profileID, std::optional<std::string> sfsymbol);
    // The profile whose layout resolves to the live desktop; of several, the one recorded last.
    std::optional<WorkspaceProfile> profileOwningSpace(const std::string& spaceUUID) const;

    // True while stored profiles that could not be read could not be copied either: edits are then kept in memory
    // only.
    bool hasUnreadableStoredProfiles() const { return hasUnreadableStoredProfiles_; }
    // Where a stored list that could not be read, or not in full, is copied to under the same suite; a later copy of
    // other data takes the first of "-2", "-3"… that is free.
    std::string unreadableProfilesBackupKey() const { return syncer_->cacheKey() + ".unreadable-backup"; }
    // True from a read of the stored list that left entries out until a copy of what was stored is kept: at the read
    // itself, or at a later write when it could not be kept then.
    bool hasPartlyReadStoredProfiles() const { return hasPartlyReadStoredProfiles_; }
    // Why the profiles in memory are kept from storage: changes refused until the stored profiles can be written over
    // (a save that fails once it may write is the syncer's to tell). Nothing while changes go to storage.
    const std::optional<std::string>& refusedChangesReason() const { return unstoredChangeReason_; }
    // At termination: one last try to store what is kept in memory only, and the reason it failed, when it did.
    std::optional<std::string> storeUnsavedChanges();

    Combine::AnyPublisher<Combine::Void> profilesDidChange() const { return profilesDidChange_.eraseToAnyPublisher(); }
    Combine::AnyPublisher<Combine::Void> stashedWorkspaceDidChange() const {
        return stashedWorkspaceDidChange_.eraseToAnyPublisher();
    }
    Observation::ObservationRegistrar& observationRegistrar() const { return observationRegistrar_; }

    // MARK: Stash

    // "stashed-workspace.json" for "Default", else "stashed-workspace-<name>.json" (each "/" of the name made "_"),
    // in the folder named by the bundle identifier ("Workspace" without one) under Application Support. Nothing
    // without an Application Support folder: the stash is never put where it might not outlive a restart.
    static std::optional<Foundation::URL> stashFileURL(const std::string& storeName);
    static std::optional<Foundation::URL> stashFileURL(const std::string& storeName,
                                                       const std::optional<std::string>& bundleIdentifier,
                                                       const std::optional<Foundation::URL>& applicationSupport);
    // Without a place the store reads no stash (the load logs it) and every write of the stash fails with
    // `missingStashPlaceError`. `stashFileURL()` only for a store with a place (`std::bad_optional_access` without).
    bool hasStashFilePlace() const { return stashFileURL_.has_value(); }
    const Foundation::URL& stashFileURL() const { return stashFileURL_.value(); }
    static Foundation::CocoaError missingStashPlaceError();

    // Nothing when there is no file; an unreadable file is logged and left as it is (the store keeps a copy of it
    // beside it and tells the user).
    std::optional<StashedWorkspace> loadStashedWorkspaceFromDisk() const;
    // Where a stash file that could not be read, or not in full, is copied to before it is written over: beside it,
    // with "-2", "-3"… for a later copy of other contents.
    Foundation::URL unreadableStashBackupURL() const;
    // Writes the stash (nothing: removes the file). Throws the file or encoding error.
    void writeStashedWorkspaceToDisk(const std::optional<StashedWorkspace>& stash) const;
    // Puts a stash (or none) in memory and brings the registry in step; sends `stashedWorkspaceDidChange`.
    void applyStashedWorkspace(std::optional<StashedWorkspace> stash);

    bool hasLoadedStashedWorkspace() const;
    std::optional<StashedWorkspace> stashedWorkspace();
    // Writes the file, then applies. A failed write is logged and thrown; memory and registry stay as they were.
    void setStashedWorkspace(std::optional<StashedWorkspace> stash);
    void reloadStashedWorkspace();
    // Each of these throws when the file cannot be written or removed, and then changes nothing.
    void clearStash();
    void updateStashNote(const std::string& note);
    void updateStashedProfile(const WorkspaceProfile& profile);
    // Appends a profile made from the stash and clears the stash; nothing without a stash. The list holding the
    // new profile is stored at once, and only once it is in storage does the stash file go, so that no moment
    // leaves neither. When either step fails the new profile is taken out again and the stash stays, so a second
    // try cannot make a duplicate. Also refused while the stored profiles cannot be read.
    std::optional<WorkspaceProfile> saveStashAsProfile();

private:
    WorkspaceStore(std::string storeName, std::shared_ptr<WorkspaceRuntime> runtime,
                   std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                   WorkspaceRestoreConfiguration restoreConfiguration, std::optional<Foundation::URL> stashFileURL);
    // `stashFileURL` nothing: the store has no place for the stash.
    static std::shared_ptr<WorkspaceStore> makeWithStashPlace(std::string storeName,
                                                              std::shared_ptr<WorkspaceRuntime> runtime,
                                                              std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                                              WorkspaceRestoreConfiguration restoreConfiguration,
                                                              std::optional<Foundation::URL> stashFileURL);
    void start();
    void subscribeToApplicationTermination();
    // Keeps stored profiles that cannot be read: a copy beside them, a log line, a message to the user. True once
    // they are kept (or read again), when they may be written over.
    bool keepUnreadableStoredProfiles();
    static std::string noCopyOfUnreadableProfilesMessage();
    // Messages about stored data that could not be read name where its copy is: more than a one-line toast holds, so
    // they are alerts where the host presents alerts, toasts otherwise.
    static void showKeptDataMessage(const std::string& message);
    // False while unreadable stored profiles could not be kept; tries again to keep them first.
    bool mayWriteStoredProfiles();
    // Whether the list may go to the syncer now: stored profiles unreadable, or read only in part, are copied first.
    // Otherwise the reason it may not, in the user's words.
    std::optional<std::string> reasonStoredProfilesMayNotBeWritten();
    // A change kept in memory only: the user is told (when `tells`), and a later try is scheduled.
    void keepUnstoredChange(const std::string& reason, bool tells);
    void scheduleUnstoredChangeRetry();
    void retryUnstoredChange();
    // Once the list may go to storage again: it is written at once, and the user told.
    void storeKeptChanges();
    template <class Engine> std::shared_ptr<Engine> engine(std::shared_ptr<Engine>& slot);
    std::optional<StashedWorkspace>& loadedStash();

    std::shared_ptr<CoreSupport::UserDefaultsDataSyncer<std::vector<WorkspaceProfile>>> syncer_;
    std::string storeName_;
    std::optional<Foundation::URL> stashFileURL_;
    Combine::PassthroughSubject<Combine::Void> profilesDidChange_;
    Combine::PassthroughSubject<Combine::Void> stashedWorkspaceDidChange_;
    mutable Observation::ObservationRegistrar observationRegistrar_;
    std::optional<std::vector<WorkspaceProfile>> profiles_;
    std::optional<StashedWorkspace> stashedWorkspace_;
    bool hasLoadedStashedWorkspace_ = false;
    bool hasUnreadableStoredProfiles_ = false;
    std::vector<Combine::AnyCancellable> windowLifecycleSubscriptions_;
    std::shared_ptr<WorkspaceRuntime> runtime_;
    std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry_;
    WorkspaceRestoreConfiguration restoreConfiguration_;
    std::shared_ptr<WorkspaceRestorer> restorer_;
    std::shared_ptr<WorkspaceRecorder> recorder_;
    std::shared_ptr<WorkspaceStasher> stasher_;
    std::shared_ptr<WorkspaceController> controller_;

    // Copies the stored list under the first free backup key (none when an identical copy is there); returns the
    // key holding the copy. Throws when the copy cannot be stored.
    std::string keepStoredProfilesCopy(const Foundation::PropertyListValue& stored);
    // Before the first write after a read that left entries out: the copy and the message. False when the copy
    // could not be kept, and the write must wait.
    bool keepPartlyReadStoredProfiles();
    // Reads the stash file and notes whether it held more than the stash read from it; a file that gives no stash is
    // copied at once, and the user told.
    std::optional<StashedWorkspace> readStashFile();
    // Before the stash file is written over or removed: a copy of a damaged file, and the message. Throws when the
    // copy cannot be made.
    void keepDamagedStashFile();

    bool hasPartlyReadStoredProfiles_ = false;
    // Why the list in memory is kept from storage, while it is.
    std::optional<std::string> unstoredChangeReason_;
    bool unstoredChangeRetryScheduled_ = false;
    double unstoredChangeRetryDelay_ = CoreSupport::UserDefaultsDataSyncerBase::firstRetryDelay;
    bool stashFileIsDamaged_ = false;
    // Damaged beyond reading: the stash vanished, so its copy is kept (and the user told) as soon as it is read.
    bool stashFileIsUnreadable_ = false;
};

} // namespace Workspace
