#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"
#include "Workspace/Stash/StashExecutionOptions.hpp"
#include "Workspace/Stash/StashQuitCandidate.hpp"
#include "Workspace/Stash/StashedWorkspace.hpp"
#include "Workspace/Stash/WorkspaceStashAppControlling.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"
#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

class WorkspaceRestorer;
class WorkspaceRuntime;
class WorkspaceStore;
class WorkspaceWindowIDRegistry;

// A stash that was saved, and the applications that were asked to quit but were still running when the wait
// ended (by bundle identifier, each once, in the order they were asked).
struct WorkspaceStashResult {
    StashedWorkspace stashedWorkspace;
    std::vector<std::string> stillRunningBundleIdentifiers;

    friend bool operator==(const WorkspaceStashResult&, const WorkspaceStashResult&) = default;
};

// Puts the whole workspace away as the store's one stash and brings it back. One per store, made by the store on
// first use; it holds the store weakly. Main thread. It reaches running applications only through its
// application control.
//
// A stash holds the restorer from its permission check to the end of the companion's layout pause. Nothing is
// quit, closed or removed before the stash is saved, and once it is saved the stash cannot fail any more.
class WorkspaceStasher : public std::enable_shared_from_this<WorkspaceStasher> {
public:
    // Shows the stash's note after a resume: the trimmed note, when the stash was made, and the display to show
    // it on.
    using ReturnNotePresenter =
        std::function<void(const std::string& note, Foundation::Date stashedAt, std::optional<std::string> display)>;
    // Asked with the names of missing displays whether their desktops may move onto a connected one.
    using OfflineMergeConfirmation = std::function<Concurrency::Task<bool>(std::vector<std::string> displayNames)>;
    // The restorer's profile restore a resume runs.
    using ProfileRestore = std::function<Concurrency::Task<WorkspaceRestoreResult>(
        std::shared_ptr<WorkspaceRestorer> restorer, Foundation::UUID profileID, WorkspaceProfile profile,
        WorkspaceRestorePolicy policy)>;

    static constexpr Concurrency::Duration defaultTerminationPollInterval = Concurrency::milliseconds(150);
    static constexpr Concurrency::Duration defaultTerminationTimeout = Concurrency::seconds(5);

    // What a stasher is made with; what is left empty takes the store's value.
    struct Configuration {
        std::shared_ptr<WorkspaceRuntime> runtime;
        std::shared_ptr<WorkspaceEnvironmentProvider> providerOverride;
        std::shared_ptr<WorkspaceStashAppControlling> appController;
        Concurrency::Duration terminationPollInterval = defaultTerminationPollInterval;
        Concurrency::Duration terminationTimeout = defaultTerminationTimeout;
        std::function<Foundation::Date()> now;
        std::function<std::optional<std::string>()> preferredPrimaryDisplayIdentifier;
        ReturnNotePresenter onShowReturnNote;
        ProfileRestore restoreProfile;
    };

    // With the store's runtime and restore provider, the system's application control, 0.15 s and 5 s, the
    // current date, the main screen, the registered return-note presenter and the restorer's profile restore.
    static std::shared_ptr<WorkspaceStasher> make(const std::shared_ptr<WorkspaceStore>& store,
                                                  Configuration configuration);
    static std::shared_ptr<WorkspaceStasher> make(const std::shared_ptr<WorkspaceStore>& store);
    // Has the stores make their stasher with `make(store)`.
    static void registerFactory();
    // Where the default `onShowReturnNote` hands the note (the return-note banner registers itself); without one
    // the note is only logged.
    static void setReturnNotePresenter(ReturnNotePresenter presenter);

    WorkspaceStasher(const WorkspaceStasher&) = delete;
    WorkspaceStasher& operator=(const WorkspaceStasher&) = delete;

    std::shared_ptr<WorkspaceStore> store() const { return store_.lock(); }
    const std::shared_ptr<WorkspaceRuntime>& runtime() const { return configuration_.runtime; }
    const std::shared_ptr<WorkspaceEnvironmentProvider>& providerOverride() const {
        return configuration_.providerOverride;
    }
    const std::shared_ptr<WorkspaceStashAppControlling>& appController() const { return configuration_.appController; }
    Concurrency::Duration terminationPollInterval() const { return configuration_.terminationPollInterval; }
    Concurrency::Duration terminationTimeout() const { return configuration_.terminationTimeout; }
    // The override, else the process-wide provider, read at each call.
    std::shared_ptr<WorkspaceEnvironmentProvider> provider() const;

    // MARK: Stashing (WorkspaceStasher.cpp)

    // The candidates' identifiers that start out chosen: all but the configuration's excluded ones.
    std::set<std::string> defaultSelectedBundleIdentifiers(const std::vector<StashQuitCandidate>& candidates) const;
    std::vector<StashQuitCandidate> runningQuitCandidates();
    // The one way to stash: `stash` inside the restorer's stash guard. Throws `WorkspaceStashError`, a topology
    // read's error (restore errors normalised) or the stash file's write error.
    Concurrency::Task<WorkspaceStashResult> performStash(StashExecutionOptions options);
    // Only ever run inside the stash guard.
    Concurrency::Task<WorkspaceStashResult> stash(StashExecutionOptions options);
    // Quits the chosen applications, closes Finder's windows when Finder is chosen, waits for the quits and
    // reduces the desktops when asked. Never throws; gives the applications still running.
    Concurrency::Task<std::vector<std::string>> clearScreen(std::set<std::string> targetBundleIdentifiers,
                                                            bool reduceDesktopsToSingle);
    // Removes every display's desktops but the first, last first, announcing each removal. Never throws.
    Concurrency::Task<void> reduceDesktops();

    // MARK: Resuming (WorkspaceStasher+Resume.cpp)

    // Restores the stash as an ordinary profile restore, folding the desktops of missing displays onto a
    // connected one (asking first unless the settings allow it; without `confirmOfflineMerge` an alert asks).
    // Clears the stash after a clean restore when the settings say so, and shows the note. A display that went
    // or was given up during the restore leaves its windows unrestored although the restore may read completed:
    // the stash then stays, and an alert names the displays whose windows are still in it. Throws
    // `WorkspaceStashError` for the stash's own failures and the restore's `WorkspaceRestoreError` unchanged.
    Concurrency::Task<WorkspaceRestoreResult> resumeStash(OfflineMergeConfirmation confirmOfflineMerge = nullptr);
    // The names of the displays whose windows a restore of `profile` did not bring back because the display was
    // absent, unreadable or given up (each once, in result order; "Unknown display" without a name).
    static std::vector<std::string> displaysLeftInStash(const WorkspaceRestoreResult& result,
                                                        const WorkspaceProfile& profile);
    // The profile's required displays that are not connected, in profile order.
    static std::vector<TargetDisplay> offlineDisplays(const WorkspaceProfile& profile,
                                                      const std::vector<WorkspaceDisplaySnapshot>& onlineDisplays);
    // The stash's profile with the desktops of disconnected displays moved onto the main display (the preferred
    // one when connected, else the first); nothing without a connected display.
    static std::optional<WorkspaceProfile> mergeOfflineDisplays(const StashedWorkspace& stash,
                                                                const std::vector<WorkspaceDisplaySnapshot>& onlineDisplays,
                                                                const std::optional<std::string>& primaryDisplayIdentifier);
    // Quitting the stashed applications ended the windows the profiles had recorded: the windows the resume brought
    // back stand for them again in every other profile whose own mapping went with them. A stashed window stands for
    // the profiles' recorded windows under its own identity (a window keeps its recorded identity while this program
    // runs) and for those the stash noted against it (`StashedWorkspace::profileWindows`, which outlive it). Mappings
    // only, no ownership; a profile that still maps an identity keeps its window.
    static void handResumedWindowsToProfiles(WorkspaceStore& store, const StashedWorkspace& stash,
                                             const Foundation::UUID& resumedProfileID,
                                             const WorkspaceRestoreResult& result);
    // For each stashed window, the profiles' recorded windows that the registry maps to the same live window, when
    // the registry saw that window under the launch that owns it now. Reads the registry, changes nothing.
    static std::map<Foundation::UUID, std::vector<StashedProfileWindow>>
    profileWindowsOf(WorkspaceWindowIDRegistry& registry, const std::map<Foundation::UUID, CGWindowID>& stashedWindowIDs,
                     const std::vector<AXLiveWindowSnapshot>& liveWindows);
    // The display the note goes to: the focus window's, else the target desktop's, else the first display's.
    static std::optional<std::string> returnNoteDisplayIdentifier(const WorkspaceRestoreResult& result,
                                                                  const WorkspaceProfile& profile);

private:
    WorkspaceStasher(const std::shared_ptr<WorkspaceStore>& store, Configuration configuration);

    std::weak_ptr<WorkspaceStore> store_;
    Configuration configuration_;
};

} // namespace Workspace
