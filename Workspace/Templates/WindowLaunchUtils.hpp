#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Templates/WindowLaunchSnapshotHub.hpp"
#include "Workspace/Templates/WorkspaceLaunchedWindow.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

// The actions on one application: a shell script, a prepared command, an AppleScript, the Command-N keystroke;
// with their logs, time limits, cancellation and errors (`AppOpenNewWindowError` or a cancellation error).
struct WindowLaunchUtils {
    std::string bundleIdentifier;
    // The window-list source of new-window detection.
    std::shared_ptr<WindowLaunchSnapshotHub> snapshotHub;

    // What template scripts and the restore engine's shell operations may take.
    static constexpr Concurrency::Duration scriptTimeLimit = Concurrency::seconds(10);
    // After the cancellation signal a command has this long before its whole process group is killed, and after
    // the kill this long again before the call stops waiting for it.
    static constexpr Concurrency::Duration terminationGrace = Concurrency::seconds(2);
    // The most of a command's standard output handed back; more is a failure, never a cut.
    static constexpr std::size_t commandOutputLimit = 4 * 1024 * 1024;
    // The most of either output file read for the log and for a failure's detail.
    static constexpr std::size_t commandLogOutputLimit = 64 * 1024;

    // Runs `script` with "/bin/zsh" "-lc" and an empty environment; `arguments` reach it as "$1", "$2", … (the
    // shell's own name "zsh" is "$0"), so no value ever becomes part of the script's text. Fails with
    // `launchTimeout` once `timeLimit` has passed, after the command has ended.
    Concurrency::Task<Foundation::Data> runShellScript(std::string script, std::vector<std::string> arguments,
                                                       Concurrency::Duration timeLimit) const;

    // Runs a configured, not yet started process in a working folder of its own ("workspace-restore-" and the
    // command ID in the temporary folder, owner-only), its standard output and error going to files there.
    // Cancellation sends `cancellationSignal` to the process group, SIGKILL after the grace.
    Concurrency::Task<Foundation::Data> executeProcess(std::shared_ptr<Foundation::Process> process,
                                                       std::string failureDescription,
                                                       int cancellationSignal) const;

    // Compiles and runs the script on the main actor, without suspending; its result descriptor.
    Concurrency::Task<NSAppleEventDescriptorRef> queryAppleScript(std::string source) const;

    // Posts Command-N (key 45 with the Command flag alone), down then up, to the process.
    Concurrency::Task<void> simulateCommandN(std::int32_t processIdentifier) const;

    // The command's arguments as logged: joined by line feeds, passwords in URLs masked; nothing when there are
    // none.
    static std::optional<std::string> loggedArguments(const std::vector<std::string>& arguments);

    // MARK: New-window detection (WindowLaunchUtils+NewWindow.cpp)

    // The candidate entries of the application's windows in the snapshot, in window-list order, and one line
    // per examined window ("id=… pid=…" and its verdict), sorted as text.
    struct CandidateInventory {
        std::vector<WindowLaunchInventoryEntry> entries;
        std::vector<std::string> lines;
    };
    CandidateInventory candidateInventory(const WindowLaunchCGWindowSnapshot& snapshot) const;
    // The entry of one window of the snapshot; appends its line when the window is the application's.
    std::optional<WindowLaunchInventoryEntry> inventoryEntry(const WindowTools::CGWindowInfo& window,
                                                             const WindowLaunchCGWindowSnapshot& snapshot,
                                                             std::vector<std::string>& lines) const;
    // Why a candidate window is no window to restore into: "notNormalWindow", "notStandardSubrole",
    // "fullscreen"; nothing when it is acceptable. Synchronous Accessibility reads of 1 s at most each.
    static std::optional<std::string> rejectionReason(const AXUIElementRef& window);

    // The child of the new-window wait that runs the operation and checks the window it reports: nothing when
    // it reports none; `windowIDNotFound` when the window server does not know the window.
    using WindowOperation = std::function<Concurrency::Task<std::optional<CGWindowID>>()>;
    Concurrency::Task<std::optional<WorkspaceLaunchedWindow>> operationTask(WindowOperation operation,
                                                                            Foundation::UUID waitID) const;

    // MARK: Waiting for a new window (WindowLaunchUtils+NewWindowWait.cpp)

    // Runs `operation` and returns the window it opened: the one it reports, or else a window of the application
    // that was not among its candidates just before (the highest number first), owned by a process whose root is
    // `expectedProcessIdentifier` when one is given. Off the main actor; the deadline is `timeout` from the call
    // on `clock`. Throws `launchTimeout` at the deadline (also for a window reported after it), the operation's
    // own error, `windowIDNotFound` for a reported window the window server does not know, and the cancellation
    // error, also when the caller is cancelled after a window was found. Whichever way it ends, the work it
    // started has ended, and leaving the snapshot hub has been started.
    Concurrency::Task<WorkspaceLaunchedWindow> waitForNewWindow(Concurrency::Duration timeout,
                                                                Concurrency::ContinuousClock clock,
                                                                std::optional<std::int32_t> expectedProcessIdentifier,
                                                                WindowOperation operation) const;

private:
    using LaunchOperation = std::function<Concurrency::Task<std::optional<WorkspaceLaunchedWindow>>()>;
    Concurrency::Task<WorkspaceLaunchedWindow> pollNewWindow(Foundation::UUID waitID, Concurrency::Instant deadline,
                                                             Concurrency::ContinuousClock clock,
                                                             std::optional<std::int32_t> expectedProcessIdentifier,
                                                             LaunchOperation launchOperation) const;
    // Appends the candidate's verdict to `lines`; the window when it is accepted.
    Concurrency::Task<std::optional<WorkspaceLaunchedWindow>>
    judgeCandidate(WindowLaunchInventoryEntry entry, std::optional<std::int32_t> expectedProcessIdentifier,
                   const std::set<CGWindowID>& preexisting, std::vector<std::string>& lines) const;
};

} // namespace Workspace
