/*
 * Changes windows by running companion commands. An operation first reads the state afresh and
 * finds its window by number, process and start time, so a reused number is refused before
 * anything is changed. It then runs its commands one after another, and each must be confirmed for
 * that window's reference before the next is sent. Placing a window first ends the states that the
 * commands would meet, such as full screen or minimized. Nothing is rolled back: if a later
 * command fails, the earlier ones stay in effect.
 */
#include "Workspace/Companion/WindowSnapshotCLISetter.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <algorithm>
#include <charconv>

namespace Workspace {

using Concurrency::Task;
using VantrelCLI::CLIError;
using VantrelCLI::CLIWindow;

namespace {

const char* enabledText(bool enabled) { return enabled ? "true" : "false"; }

} // namespace

WindowSnapshotCLISetter::WindowSnapshotCLISetter(Execute execute) : execute_(std::move(execute)) {}

// Writes the shortest text that reads back as the same double, whatever the locale. 100 becomes
// "100.0" and 12.5 stays "12.5"; 1e30 comes out as "1e+30" and gets no suffix, because of its
// letter and sign. The shortest form of a double takes at most 24 characters, so the buffer
// suffices.
std::string WindowSnapshotCLISetter::numberText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    bool wholeDigits = std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    if (wholeDigits) {
        text += ".0";
    }
    return text;
}

// Gives the window together with the state it was found in, so that callers look up displays and
// desktops in the same reply. An unsupported protocol or a reply without a state is reported like
// a missing window; only the companion's own error passes through as it is.
Task<WindowSnapshotCLISetter::ResolvedWindow> WindowSnapshotCLISetter::companionWindow(WindowIdentity identity) {
    Concurrency::checkCancellation();
    auto reading = execute_({"state"});
    auto reply = co_await std::move(reading);
    Concurrency::checkCancellation();
    if (reply.error) {
        throw *reply.error;
    }
    auto notFound = WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{identity.windowID, ""});
    if (!VantrelCLI::CLIProtocol::isSupported(reply.protocolVersion) || !reply.state) {
        throw notFound;
    }
    // Only the first window of the number counts.
    auto& windows = reply.state->windows;
    auto first = std::find_if(windows.begin(), windows.end(),
                              [&identity](const CLIWindow& window) { return window.nativeWindowId == identity.windowID; });
    // The order matters: the end check and the start-time check guard the dereferences after them.
    // A window without a start time is refused, as its process cannot be told from a later one
    // with the same pid. The date is made as in the collector, so equal times compare equal.
    if (first == windows.end() || first->pid != identity.pid || !first->processStartedAtUnixTime ||
        Foundation::Date::fromTimeIntervalSince1970(*first->processStartedAtUnixTime) != identity.processLaunchDate) {
        throw notFound;
    }
    // The window is copied before the state it lives in is moved; braces evaluate their members
    // from left to right.
    ResolvedWindow resolved{*first, std::move(*reply.state)};
    co_return resolved;
}

Task<> WindowSnapshotCLISetter::runConfirmedCommand(std::vector<std::string> arguments, std::string windowReference) {
    Concurrency::checkCancellation();
    auto running = execute_(std::move(arguments));
    auto reply = co_await std::move(running);
    // The command may have taken effect by now, so a cancellation error does not mean that the
    // window is unchanged.
    Concurrency::checkCancellation();
    if (reply.error) {
        throw *reply.error;
    }
    const auto& result = reply.result;
    // Any failed window spoils the confirmation, not just this one: completed "w7" with nothing
    // failed passes, while completed "w7" with failed "w8" throws, as does an empty completed
    // list.
    bool confirmed = VantrelCLI::CLIProtocol::isSupported(reply.protocolVersion) && result &&
                     result->failedWindowIds.empty() &&
                     std::find(result->completedWindowIds.begin(), result->completedWindowIds.end(),
                               windowReference) != result->completedWindowIds.end();
    if (!confirmed) {
        throw CLIError("operation_failed", "Vantrel CLI did not confirm the window update.", windowReference);
    }
}

// Works from the flags as they were read, without reading them again between commands. A minimized
// window that also fills the screen gets "minimize" and then "fill-screen", both set to false. The
// first unconfirmed command throws and the rest are not sent. The window is taken by value because
// its id is used across the suspensions.
Task<> WindowSnapshotCLISetter::clearBlockingStates(CLIWindow window, bool exitFillScreen, bool exitFullScreen) {
    const auto& reference = window.id;
    std::vector<std::vector<std::string>> commands;
    if (exitFullScreen && window.nativeFullscreen) {
        commands.push_back({"fullscreen", reference, "--enabled", "false"});
    }
    if (window.appHidden) {
        commands.push_back({"app-hide", reference, "--enabled", "false"});
    }
    if (window.minimized) {
        commands.push_back({"minimize", reference, "--enabled", "false"});
    }
    if (exitFillScreen && window.fillScreen) {
        commands.push_back({"fill-screen", reference, "--enabled", "false"});
    }
    for (auto& command : commands) {
        auto running = runConfirmedCommand(std::move(command), reference);
        co_await std::move(running);
    }
}

// The frame is relative to the display's work area, as the collector saves it.
Task<> WindowSnapshotCLISetter::setFrame(CGRect frame, WindowIdentity window, std::string displayIdentifier) {
    auto resolving = companionWindow(window);
    auto resolved = co_await std::move(resolving);
    const auto& displays = resolved.state.displays;
    auto display = std::find_if(displays.begin(), displays.end(), [&displayIdentifier](const auto& candidate) {
        return candidate.nativeId == displayIdentifier;
    });
    // Checked before any command runs, so an unknown display leaves the window as it was.
    if (display == displays.end()) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::MissingTargetDisplay{"", displayIdentifier, ""});
    }
    auto workArea = display->workArea;
    auto clearing = clearBlockingStates(resolved.window, true, true);
    co_await std::move(clearing);
    const auto& reference = resolved.window.id;
    // Adds the work area's origin back without flipping: x 60 on a work area starting at x 1440 is
    // sent as "1500.0".
    auto framing = runConfirmedCommand({"set-frame", reference, "--x", numberText(frame.origin.x + workArea.origin.x),
                                        "--y", numberText(frame.origin.y + workArea.origin.y), "--width",
                                        numberText(frame.size.width), "--height", numberText(frame.size.height),
                                        "--activate-desktop"},
                                       reference);
    co_await std::move(framing);
}

// Sent even if the window is already in the wanted state, unlike the full-screen and hide
// operations.
Task<> WindowSnapshotCLISetter::setMinimized(bool minimized, WindowIdentity window) {
    auto resolving = companionWindow(window);
    auto resolved = co_await std::move(resolving);
    const auto& reference = resolved.window.id;
    auto running = runConfirmedCommand({"minimize", reference, "--enabled", enabledText(minimized)}, reference);
    co_await std::move(running);
}

Task<> WindowSnapshotCLISetter::setFullScreen(bool fullScreen, WindowIdentity window) {
    auto resolving = companionWindow(window);
    auto resolved = co_await std::move(resolving);
    if (resolved.window.nativeFullscreen == fullScreen) {
        co_return;
    }
    const auto& reference = resolved.window.id;
    // Entering first shows a hidden application and restores a minimized window; fill screen is
    // left alone. Leaving needs no such step.
    if (fullScreen) {
        auto clearing = clearBlockingStates(resolved.window, false, false);
        co_await std::move(clearing);
    }
    auto running = runConfirmedCommand({"fullscreen", reference, "--enabled", enabledText(fullScreen)}, reference);
    co_await std::move(running);
}

Task<> WindowSnapshotCLISetter::setAppHidden(bool hidden, WindowIdentity window) {
    auto resolving = companionWindow(window);
    auto resolved = co_await std::move(resolving);
    // Already as wanted, so no command is run.
    if (resolved.window.appHidden == hidden) {
        co_return;
    }
    const auto& reference = resolved.window.id;
    auto running = runConfirmedCommand({"app-hide", reference, "--enabled", enabledText(hidden)}, reference);
    co_await std::move(running);
}

Task<> WindowSnapshotCLISetter::moveToDesktop(WindowIdentity window, std::string spaceUUID,
                                              std::optional<CGRect> frame) {
    auto resolving = companionWindow(window);
    auto resolved = co_await std::move(resolving);
    const auto& desktops = resolved.state.desktops;
    auto desktop = std::find_if(desktops.begin(), desktops.end(),
                                [&spaceUUID](const auto& candidate) { return candidate.nativeId == spaceUUID; });
    if (desktop == desktops.end()) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::MoveFailed{window.windowID, spaceUUID, ""});
    }
    // Only a window on exactly this desktop is left alone; one that is on several, this one
    // included, is still moved.
    if (resolved.window.desktopIds == std::vector<std::string>{desktop->id}) {
        co_return;
    }
    auto clearing = clearBlockingStates(resolved.window, true, true);
    co_await std::move(clearing);
    const auto& reference = resolved.window.id;
    auto moving = runConfirmedCommand({"move", reference, "--desktop", desktop->id, "--activate-desktop"}, reference);
    co_await std::move(moving);
    if (!frame) {
        co_return;
    }
    // The display is looked up in the state read before the move.
    const auto& displays = resolved.state.displays;
    auto display = std::find_if(displays.begin(), displays.end(),
                                [&desktop](const auto& candidate) { return candidate.id == desktop->displayId; });
    // The move stands even if the desktop's display is not found; only the frame is skipped.
    if (display == displays.end()) {
        co_return;
    }
    // Reads the state and finds the window again, so the frame is set from the situation after the
    // move.
    auto framing = setFrame(*frame, window, display->nativeId);
    co_await std::move(framing);
}

// Sends the one command without first clearing a minimized or hidden state.
Task<> WindowSnapshotCLISetter::focus(WindowIdentity window) {
    auto resolving = companionWindow(window);
    auto resolved = co_await std::move(resolving);
    const auto& reference = resolved.window.id;
    auto running = runConfirmedCommand({"focus", reference}, reference);
    co_await std::move(running);
}

} // namespace Workspace
