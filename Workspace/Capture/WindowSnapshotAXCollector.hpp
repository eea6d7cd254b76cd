#pragma once

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "WindowTools/Accessibility/AXWindowBruteForceResolver.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Capture/AXWindowSnapshotStateProviding.hpp"
#include "Workspace/Capture/WindowSnapshotProviding.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Workspace {

// The engine's source of live windows. It merges the public window list, the window server's private state
// and Accessibility into live-window records, keeping a window's recorded identifier for as long as the same
// process owns it. Its state belongs to the main thread: every operation moves there first and suspends at
// each read, so other main-thread work (another capture, a registration) runs meanwhile. Every read of the
// window server goes through the timed window-server reads; Accessibility runs on each application's worker
// thread.
class WindowSnapshotAXCollector final : public WindowSnapshotProviding,
                                        public std::enable_shared_from_this<WindowSnapshotAXCollector> {
public:
    // The window numbers of every current window, front to back (nothing when the source cannot tell), and
    // the window-list records of given windows. Both read the window server, so both suspend.
    using WindowIDsProvider = std::function<Concurrency::Task<std::optional<std::vector<CGWindowID>>>()>;
    using WindowInfosProvider =
        std::function<Concurrency::Task<std::vector<WindowTools::CGWindowInfo>>(std::set<CGWindowID>)>;

    struct KnownIdentity {
        std::int32_t pid = 0;
        std::optional<Foundation::Date> launchDate;
        friend bool operator==(const KnownIdentity&, const KnownIdentity&) = default;
    };
    // What a later capture reads of a window's last snapshot: its owner then and the recorded identifier it had.
    struct LastSnapshot {
        KnownIdentity owner;
        Foundation::UUID uuid;
    };
    using LastSnapshots = std::unordered_map<CGWindowID, LastSnapshot>;

    static std::shared_ptr<WindowSnapshotAXCollector>
    make(WindowIDsProvider windowIDsProvider = defaultWindowIDs,
         WindowInfosProvider windowInfosProvider = defaultWindowInfos,
         std::shared_ptr<const AXWindowSnapshotStateProviding> windowState = nullptr);

    // The windows of every managed desktop, in the window list's front-to-back order, read as one timed read.
    static Concurrency::Task<std::optional<std::vector<CGWindowID>>> defaultWindowIDs();
    // Its body.
    static std::vector<CGWindowID> currentWindowIDs();
    // The records of the windows, as the timed read "getWindowInfos"; no read for no windows.
    static Concurrency::Task<std::vector<WindowTools::CGWindowInfo>>
    defaultWindowInfos(std::set<CGWindowID> windowIDs);

    // Normal, floating and modal-panel levels, at least 52 × 52 points.
    static bool isCapturableWindow(const WindowTools::CGWindowInfo& info);

    // MARK: WindowSnapshotProviding

    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> captureSnapshots() override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    applicationSnapshots(std::string bundleIdentifier) override;
    // The bundle identifier is not used.
    Concurrency::Task<std::optional<AXLiveWindowSnapshot>>
    windowSnapshot(CGWindowID windowID, std::string bundleIdentifier) override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> previewSnapshots() override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) override;
    // Main thread.
    void registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                std::optional<Foundation::Date> processLaunchDate) override;
    // Main thread.
    std::set<std::int32_t> unresponsiveProcesses() const override;

    // MARK: Acceptance of one window

    // What the acceptance of one call's windows reads, prepared once per call.
    struct AcceptanceInputs {
        std::int32_t ownPID = 0;
        // Launched windows whose owner is no longer the registered one; dropped silently.
        std::set<CGWindowID> identityMismatchWindowIDs;
        std::map<std::int32_t, std::shared_ptr<NSRunningApplication>> runningApplications;
        WindowServerStateTable windowServerState;
        // Given by the preview only.
        std::optional<std::map<CGWindowID, std::vector<std::uint64_t>>> spaceMembership;
        // Every desktop of every display, display by display.
        std::vector<std::pair<std::string, WindowTools::DisplaySpace>> displaySpaces;
        std::vector<std::shared_ptr<NSScreen>> screens;
        std::map<std::int32_t, Foundation::Date> launchDates;
        std::map<CGWindowID, AXWindowSnapshotAttributes> attributes;
        // Windows whose window-server state may stand in for Accessibility.
        std::set<CGWindowID> windowStateWindowIDs;
        WindowStateTable windowStates;
        // The last record of each window, for its recorded identifier.
        const LastSnapshots* previousSnapshots = nullptr;
    };

    // What the acceptance of one call's windows derives once per process and once per screen of its inputs.
    struct AcceptanceCache {
        std::map<std::int32_t, WindowTools::ApplicationInfo> applicationInfos;
        std::map<std::int32_t, std::int32_t> rootPIDs;
        std::map<std::int32_t, bool> hiddenApplications;
        // By the screen's position in the inputs.
        std::map<std::size_t, std::string> screenIdentifiers;
        std::map<std::size_t, WorkspaceDisplaySnapshot> displays;
        // The first screen's height, once read.
        std::optional<std::optional<CGFloat>> primaryScreenHeight;
    };

    // The window as a live record, or nothing when it is not a placed window of another application. Reads
    // only the inputs and the screens' geometry, the running application and the process tree; with a cache,
    // what it derives from them once per process and screen (the inputs must stay the same meanwhile).
    static std::optional<AXLiveWindowSnapshot> makeLiveSnapshot(const WindowTools::CGWindowInfo& info,
                                                                const AcceptanceInputs& inputs,
                                                                AcceptanceCache* cache = nullptr);

    // MARK: Caches (main thread; for tests)

    const std::set<CGWindowID>& capturedWindowIDs() const { return capturedWindowIDs_; }
    const std::set<CGWindowID>& launchedWindowIDs() const { return launchedWindowIDs_; }
    const std::map<CGWindowID, KnownIdentity>& knownIdentities() const { return knownIdentities_; }
    const LastSnapshots& snapshotsByID() const { return snapshotsByID_; }
    const std::map<CGWindowID, AXUIElementRef>& elements() const { return elements_; }
    const std::map<std::int32_t, std::optional<Foundation::Date>>& axUnavailableProcesses() const {
        return axUnavailableProcesses_;
    }

private:
    // One process's share of an element resolution.
    struct ProcessElements {
        std::int32_t pid = 0;
        std::optional<Foundation::Date> launchDate;
        std::vector<std::pair<CGWindowID, AXUIElementRef>> pairs;
        bool axUnavailable = false;
        // The windows left unchecked when the check of the cached elements timed out.
        std::optional<std::set<CGWindowID>> validationTimedOut;
    };
    // What only some callers of the snapshot routine give.
    struct SnapshotOptions {
        std::optional<std::map<CGWindowID, std::vector<std::uint64_t>>> spaceMembership;
        std::map<CGWindowID, AXUIElementRef> resolvedElements;
        std::set<CGWindowID> unresolvedWindowIDs;
        AXUIElementRef explicitElement;
    };

    WindowSnapshotAXCollector(WindowIDsProvider windowIDsProvider, WindowInfosProvider windowInfosProvider,
                              std::shared_ptr<const AXWindowSnapshotStateProviding> windowState);

    // The managed windows of the window list, front to back, and their records from that same list.
    struct ListedWindows {
        std::vector<CGWindowID> windowIDs;
        std::vector<WindowTools::CGWindowInfo> records;
    };
    static ListedWindows listedWindows(bool withRecords);

    // An inventory begins by forgetting the windows registered before it; those registered while it is
    // suspended it keeps.
    void forgetRegisteredWindows();
    // `listed`: the windows' records, read with their numbers and in their order, which then serve as the
    // first list; the caller forgot the registered windows before that read.
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    snapshotsForWindowIDs(std::vector<CGWindowID> windowIDs,
                          std::optional<std::vector<WindowTools::CGWindowInfo>> listed = std::nullopt);
    // The caller keeps both alive until the read is done.
    Concurrency::Task<std::vector<WindowTools::CGWindowInfo>>
    sortedWindowInfos(const std::set<CGWindowID>& windowIDs,
                      const std::map<CGWindowID, std::size_t>& windowOrder);
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    snapshots(std::vector<WindowTools::CGWindowInfo> infos, SnapshotOptions options);

    // Element resolution (WindowSnapshotAXCollector+ElementResolution.cpp).
    Concurrency::Task<void> resolveElements(std::vector<WindowTools::CGWindowInfo> infos);
    // On the process's worker: the cached elements that still answer, then a search for the others. A step
    // not started once `stopped` says so is not made.
    static ProcessElements resolveProcessElements(std::optional<Foundation::Date> launchDate,
                                                  std::int32_t pid, const std::set<CGWindowID>& windowIDs,
                                                  const std::map<CGWindowID, AXUIElementRef>& cachedElements,
                                                  WindowTools::AXWindowBruteForceResolver& resolver,
                                                  const std::function<bool()>& stopped);
    // The windows whose attributes are read: every judged window whose identity still matches, with its
    // element if it has one.
    static std::vector<WindowAttributesRequest>
    attributeRequests(const std::vector<WindowTools::CGWindowInfo>& infos, std::int32_t ownPID,
                      const std::set<CGWindowID>& identityMismatchWindowIDs,
                      const std::map<CGWindowID, AXUIElementRef>& elementsByWindow);

    WindowIDsProvider windowIDsProvider_;
    WindowInfosProvider windowInfosProvider_;
    // With the window server's own sources, a capture takes the first list's records from the read that gives
    // the window numbers: the same list, one read fewer.
    bool listsOnce_ = false;
    std::shared_ptr<const AXWindowSnapshotStateProviding> windowState_;
    std::shared_ptr<WindowTools::AXWindowBruteForceResolver> resolver_;
    std::set<CGWindowID> capturedWindowIDs_;
    std::set<CGWindowID> launchedWindowIDs_;
    std::map<CGWindowID, KnownIdentity> knownIdentities_;
    std::map<CGWindowID, AXUIElementRef> elements_;
    std::map<std::int32_t, Foundation::Date> processIdentities_;
    std::map<std::int32_t, std::optional<Foundation::Date>> axUnavailableProcesses_;
    // Only what the stable identity reads: whole snapshots are costly to copy on every capture.
    LastSnapshots snapshotsByID_;
    static KnownIdentity ownerOf(const AXLiveWindowSnapshot& snapshot);
    void rememberSnapshots(const std::vector<AXLiveWindowSnapshot>& snapshots);
};

} // namespace Workspace
