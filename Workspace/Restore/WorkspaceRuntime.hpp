#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"
#include "Workspace/Templates/AppTemplateOperation.hpp"
#include "Workspace/Templates/WorkspaceLaunchedWindow.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

// The one seam through which the recorder, the restore engine and the stasher read and change the live window
// system. One per store, held for the life of the process. Every operation runs on the main actor; arguments are
// taken by value because they live in the coroutine's frame. Tests may implement it with a double; the system's
// implementation is `WorkspaceSystemRuntime`.
//
// A Space key is a desktop's UUID, or "space-id:<number>" when the window server gives no UUID.
class WorkspaceRuntime {
public:
    virtual ~WorkspaceRuntime() = default;

    // One recording poll: the windows, and the error of this poll's layout refresh (none when it succeeded).
    // Each poll hands back its own error, so concurrent polls cannot change each other's outcome.
    struct RecordingPoll {
        std::vector<AXLiveWindowSnapshot> windows;
        std::exception_ptr layoutError;
    };

    // --- Restore capture and per-window reads -------------------------------------------------------------

    // Captures every window for a restore (fixing the source of this restore's later reads), waits briefly for
    // the capture to agree with the displays' desktops, refreshes the companion's layout state and resolves
    // logical frames.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>> prepareRestore() = 0;
    // Window numbers of the last restore capture in capture order; empty until a capture succeeded.
    virtual std::vector<CGWindowID> restoreWindowOrder() const = 0;
    // One window of the current restore read again; none when it is gone.
    virtual Concurrency::Task<std::optional<AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID windowID) = 0;
    // The current restore's known windows (captured and launched) read again, only those in `windowIDs` when
    // given, with logical frames resolved. Errors pass through unchanged.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    restoreWindowSnapshots(std::optional<std::set<CGWindowID>> windowIDs) = 0;
    // Every window of the process that gave `launched`, read now: the windows a launch of the current restore
    // opened besides the one it gave. Each becomes one of the windows the restore's reads know, as that one is.
    // None by default.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    launchedProcessWindowSnapshots(WorkspaceLaunchedWindow launched) {
        (void)launched;
        co_return std::vector<AXLiveWindowSnapshot>{};
    }

    // --- Recording and previews ---------------------------------------------------------------------------

    // The light read for frequent previews: never throws, empty on failure or cancellation.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>> previewWindowSnapshots() = 0;
    // A recording poll: never throws, empty on failure or cancellation.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>> liveWindowSnapshots() = 0;
    // The same poll, with its own layout error.
    virtual Concurrency::Task<RecordingPoll> pollLiveWindows() = 0;
    // The error of the last recording poll of any caller. Kept for diagnostics only: decide on
    // `RecordingPoll::layoutError` instead.
    virtual std::exception_ptr recordingError() const = 0;

    // --- Changing windows and desktops --------------------------------------------------------------------

    // Switches to the desktop and verifies it is shown; switches are serialised.
    virtual Concurrency::Task<bool> switchToSpace(std::string spaceKey) = 0;
    // Never throws; false when the window is gone or the move failed.
    virtual Concurrency::Task<bool> moveWindowToSpace(CGWindowID windowID, std::string spaceKey,
                                                      bool preferAXFrame) = 0;
    virtual Concurrency::Task<void> applyFrame(CGRect frame, CGWindowID windowID, std::string displayIdentifier) = 0;
    // Launches the saved window's application and waits for its new window.
    virtual Concurrency::Task<WorkspaceLaunchedWindow> openWindowForSnapshot(AXWindowSnapshot window) = 0;
    // Opens a new window with the template's operation in the running application (or launches it).
    virtual Concurrency::Task<WorkspaceLaunchedWindow> openWindowInRunningApplication(AXWindowSnapshot window,
                                                                                      AppTemplateOperation operation) = 0;
    // Whether the window is on that desktop and on no other; none when either is unknown.
    virtual std::optional<bool> isWindowOnlyInSpace(const std::string& spaceKey, CGWindowID windowID) = 0;
    // Never throw; false on failure or cancellation.
    virtual Concurrency::Task<bool> minimizeWindow(AXLiveWindowSnapshot window) = 0;
    virtual Concurrency::Task<bool> setFullScreen(bool fullScreen, AXLiveWindowSnapshot window) = 0;
    virtual Concurrency::Task<bool> setAppHidden(bool hidden, AXLiveWindowSnapshot window) = 0;
    virtual Concurrency::Task<void> focusWindow(AXLiveWindowSnapshot window) = 0;

    // --- Preconditions, permission and topology reads -----------------------------------------------------

    // Accessibility, Automation, separate Spaces, Mission Control closed; throws the first that fails.
    virtual Concurrency::Task<void> validateRestorePreconditions() = 0;
    // True only when Automation of System Events is granted; shows the alert on failure; never throws.
    virtual Concurrency::Task<bool> ensureAutomationPermission() = 0;
    virtual std::vector<WorkspaceDisplaySnapshot> currentDisplays() = 0;
    // The ordinary desktop shown on each screen (screens showing a full-screen application add nothing).
    virtual std::vector<std::string> currentDesktopSpaceUUIDs() = 0;
    // The Space shown on each screen, whatever its type.
    virtual std::vector<std::string> currentSpaceUUIDs() = 0;
    // Ordinary desktops of a display, read afresh; 0 for an unknown display.
    virtual int desktopSpaceCount(const std::string& displayIdentifier) = 0;
    // The display's ordinary desktops (keys, window-server order), through the timed window-server read.
    virtual Concurrency::Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) = 0;
    // The display's full-screen Spaces (keys, window-server order), through the timed window-server read.
    virtual Concurrency::Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier) = 0;
    // The companion's logical frames and the filled-screen flag for freshly read windows.
    virtual std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows) = 0;

    // --- Moving with a frame ---------------------------------------------------------------------------------

    // `moveWindowToSpace` that hands the frame to the window setter, applied right after the move. Never throws.
    // By default the frame is dropped.
    virtual Concurrency::Task<bool> moveWindowToSpaceWithFrame(CGWindowID windowID, std::string spaceKey,
                                                               std::optional<CGRect> frame) {
        return moveWindowToSpace(windowID, std::move(spaceKey), frame.has_value());
    }

    // --- Applications that do not answer ----------------------------------------------------------------------

    // Whether the application of `pid` answers Accessibility now: a short question on its own thread. False only
    // when it did not answer in time (it hangs). By default every application answers.
    virtual Concurrency::Task<bool> applicationAnswers(std::int32_t pid) {
        (void)pid;
        co_return true;
    }
    // The names of the applications whose Accessibility did not answer during the last recording poll: their
    // windows may be missing from it or incomplete. By default none.
    virtual std::vector<std::string> unresponsiveApplications() const { return {}; }
};

} // namespace Workspace
