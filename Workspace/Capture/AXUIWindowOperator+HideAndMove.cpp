/*
 * Hides or shows an application and moves a window to another desktop. Both send a request from
 * the main actor and then poll until the system reports the wanted state, since acceptance of a
 * request does not prove its effect. Hiding follows the process launch named by the identity;
 * moving follows the window's identity and the set of desktops the window server lists for it. If
 * the state already holds, no request is sent, and running out of checks throws.
 */
#include "Workspace/Capture/AXUIWindowOperator.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"

namespace Workspace {

using Concurrency::MainActor;
using Concurrency::Task;
using WindowTools::SkyLightUtils;

namespace {

// The process that has the pid is still the launch the identity names.
bool processStillRuns(const WindowIdentity& window) {
    // The pid alone would not do: the system can give it to a new process, whose start date then
    // differs from the recorded one.
    return WindowTools::processStartDate(window.pid) == window.processLaunchDate;
}

bool request(NSRunningApplication& application, bool hidden) {
    return hidden ? application.hide() : application.unhide();
}

// A query without an answer gives an empty set, which never equals a set holding one desktop, so
// callers read it as not there. The set also makes the order and repeats of the listed desktops
// irrelevant.
Task<std::set<std::uint64_t>> windowSpaces(CGWindowID windowID) {
    auto read = WorkspaceWindowServer::read("window desktops", [windowID] {
        auto spaces = SkyLightUtils::spacesForWindows({windowID}, 7);
        return spaces ? std::set<std::uint64_t>(spaces->begin(), spaces->end()) : std::set<std::uint64_t>{};
    });
    co_return co_await std::move(read);
}

} // namespace

// MARK: - Hiding the application

Task<> AXUIWindowOperator::setAppHidden(bool hidden, WindowIdentity window) {
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(MainActor::shared(), self->setAppHiddenOnMain(hidden, window));
    co_await std::move(onExecutor);
}

Task<> AXUIWindowOperator::setAppHiddenOnMain(bool hidden, WindowIdentity window) {
    CGWindowID windowID = window.windowID;
    if (!processStillRuns(window)) {
        throw CaptureSupport::windowIDNotFound(windowID);
    }
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(window.pid);
    if (!application || application->isTerminated()) {
        throw CaptureSupport::windowIDNotFound(windowID);
    }
    // Covers both directions: showing an application that is already visible ends here too.
    if (application->isHidden() == hidden) {
        co_return;
    }
    // The returned flag is ignored; the loop below judges by what `isHidden` reports.
    request(*application, hidden);
    Concurrency::checkCancellation();
    for (int checks = 0;;) {
        // Looked at in each round, so that an application that quits during the wait ends it at
        // once and does not use up the remaining checks.
        if (!processStillRuns(window) || application->isTerminated()) {
            throw CaptureSupport::windowIDNotFound(windowID);
        }
        if (application->isHidden() == hidden) {
            co_return;
        }
        // An application may miss the first request: ask again after the 6th and the 11th check.
        if (checks == 5 || checks == 10) {
            request(*application, hidden);
        }
        co_await Concurrency::sleep(pollPause);
        // Reached after the pause, so a limit of 3 would mean three looks and three pauses before
        // the error.
        if (++checks == appHideChecks) {
            throw WorkspaceRestoreError(
                WorkspaceRestoreError::AppHideFailed{windowID, applicationName(application)});
        }
        Concurrency::checkCancellation();
    }
}

// MARK: - Moving to a desktop

Task<> AXUIWindowOperator::moveToDesktop(WindowIdentity window, std::string spaceUUID,
                                         std::optional<CGRect> frame) {
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(MainActor::shared(),
                                         self->moveToDesktopOnMain(window, std::move(spaceUUID), frame));
    co_await std::move(onExecutor);
}

// The target must be a desktop that some display is showing at this moment; a key that belongs to
// a desktop in the background ends in the move error.
Task<> AXUIWindowOperator::moveToDesktopOnMain(WindowIdentity window, std::string spaceUUID,
                                               std::optional<CGRect> frame) {
    CGWindowID windowID = window.windowID;
    // Captures by reference, so `spaceUUID` must stay intact in this coroutine and must not be
    // moved from before the last possible throw.
    auto moveFailed = [&] {
        return WorkspaceRestoreError(WorkspaceRestoreError::MoveFailed{windowID, spaceUUID, ""});
    };
    co_await CaptureSupport::requireWindowIdentity(window);

    // The desktop each display shows now, read afresh.
    auto reading = WorkspaceWindowServer::read("move target desktops",
                                               [] { return WindowTools::allDisplaySpaces(false); });
    auto displays = co_await std::move(reading);
    // `screen` and `target` are set together, so a found target also means that `screen` can be
    // dereferenced for the frame below.
    std::shared_ptr<NSScreen> screen;
    std::optional<std::uint64_t> target;
    for (const auto& candidate : NSScreen::screens()) {
        auto identifier = WindowTools::displayIdentifier(*candidate);
        for (const auto& display : displays) {
            // A lone entry called "Main" fits whichever screen is being looked at, so the first
            // screen is taken. With two or more entries the identifiers must be equal.
            bool showsOnScreen = display.displayIdentifier == identifier ||
                                 (display.displayIdentifier == "Main" && displays.size() == 1);
            if (showsOnScreen && display.currentSpace.uuid() == spaceUUID) {
                screen = candidate;
                target = display.currentSpace.id64;
                break;
            }
        }
        // The inner `break` leaves only the list of displays; this one stops the search through
        // the screens, so the first match stands.
        if (target) {
            break;
        }
    }
    if (!target) {
        throw moveFailed();
    }
    std::set<std::uint64_t> onlyTarget{*target};
    // A window that is on the target alone is finished here, without a request and without
    // applying `frame`.
    if (co_await windowSpaces(windowID) == onlyTarget) {
        co_return;
    }
    auto moving = WorkspaceWindowServer::read("move window to desktop", [windowID, space = *target] {
        return SkyLightUtils::moveWindows({windowID}, space);
    });
    bool accepted = co_await std::move(moving);
    // A refusal ends the move at once; an acceptance still has to be confirmed by the loop below.
    if (!accepted) {
        throw moveFailed();
    }
    if (frame) {
        // Already on the main actor, so the inner method is called without another hop. It waits
        // for the frame itself, and an error from it ends the move before the desktop is checked.
        auto framing = setFrameOnMain(*frame, window, WindowTools::displayIdentifier(*screen));
        co_await std::move(framing);
    }
    Concurrency::checkCancellation();
    for (int checks = 0;;) {
        co_await CaptureSupport::requireWindowIdentity(window);
        // A window that is also on other desktops (on all of them, say) has not moved.
        if (co_await windowSpaces(windowID) == onlyTarget) {
            co_return;
        }
        co_await Concurrency::sleep(pollPause);
        // The count rises after the pause, so the window's desktops have been read `moveChecks`
        // times when the error is thrown.
        if (++checks == moveChecks) {
            throw moveFailed();
        }
        Concurrency::checkCancellation();
    }
}

} // namespace Workspace
