/*
 * Minimises, restores and switches windows in or out of full screen, then reads the state back
 * until it agrees. Writes and Accessibility reads run on the process's worker thread, while the
 * steps are led from the main actor. The window server gives a second opinion: it answers for the
 * minimised state when Accessibility cannot complete, and the type of the window's desktop helps
 * to judge full screen. Optional flags run through all of this, because having no answer must stay
 * distinct from false.
 */
#include "Workspace/Capture/AXUIWindowOperator.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

namespace Workspace {

using CaptureSupport::onWorkerThrowing;
using Concurrency::MainActor;
using Concurrency::Task;
using WindowTools::SkyLightUtils;

namespace {

// The window server's view of whether a user window is minimised; nothing when it has no state for the
// window.
std::optional<bool> windowServerMinimized(CGWindowID windowID, bool applicationHidden) {
    auto states = SkyLightUtils::windowStates({windowID});
    if (!states) {
        return std::nullopt;
    }
    auto state = states->find(windowID);
    if (state == states->end()) {
        return std::nullopt;
    }
    return state->second.classifyUserWindow(applicationHidden);
}

// Whether the window's desktop is a full-screen one; nothing without a desktop or when it is not listed.
std::optional<bool> isOnFullScreenSpace(CGWindowID windowID) {
    // Both lists are needed: the window's desktops come as bare IDs, and their types are found in
    // the displays' lists.
    auto displays = WindowTools::managedDisplaySpaces();
    auto spaces = SkyLightUtils::spacesForWindows({windowID}, 7);
    if (!spaces || spaces->empty()) {
        return std::nullopt;
    }
    for (const auto& display : displays) {
        for (const auto& space : display.spaces) {
            // With several desktops the last one listed decides: for {3, 8}, only desktop 8 is
            // looked up.
            if (space.id64 == spaces->back()) {
                return space.type == 4;
            }
        }
    }
    return std::nullopt;
}

// A read whose failure only means no answer.
template <class F> Task<std::optional<bool>> readOrNothing(const char* operation, F body) {
    try {
        auto read = WorkspaceWindowServer::read(operation, std::move(body));
        co_return co_await std::move(read);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Not a coroutine itself: the ID is copied into the lambda, which the returned task then owns.
Task<std::optional<bool>> fullScreenSpace(CGWindowID windowID) {
    return readOrNothing("verify fullscreen space", [windowID] { return isOnFullScreenSpace(windowID); });
}

// An application that was not found counts as not hidden.
bool isHidden(const std::shared_ptr<NSRunningApplication>& application) {
    return application && application->isHidden();
}

// What one look at an element found. Without `windowMatches` the flag was never read. With it, an
// empty `value` means that the flag could not be read or was not a boolean. `cannotComplete` can
// be set in either case, depending on which of the two reads ran into it.
struct Probe {
    bool windowMatches = false;
    std::optional<bool> value;
    bool cannotComplete = false;
};

// On the worker thread: whether the element still answers for the window, and the flag it reports.
Probe probeFlag(const AXUIElementRef& element, CGWindowID windowID, const char* attribute) {
    AXUIElementSetMessagingTimeout(element, AXUIWindowOperator::messagingTimeout);
    Probe probe;
    AXError error = kAXErrorSuccess;
    auto number = WindowTools::windowID(element, error);
    if (!number || *number != windowID) {
        // Tells an application that could not answer from an element that answers for another
        // window; callers may treat the two differently.
        probe.cannotComplete = error == kAXErrorCannotComplete;
        return probe;
    }
    probe.windowMatches = true;
    auto value = AccessibilityElement::attributeValue(element, attribute, error);
    // A missing value or one of another type leaves `value` empty, and an empty optional equals
    // neither true nor false, so it never passes for the wanted state.
    if (value && value->object()) {
        if (const auto* flag = value->object()->getIf<bool>()) {
            probe.value = *flag;
        }
    }
    probe.cannotComplete = error == kAXErrorCannotComplete;
    return probe;
}

} // namespace

// MARK: - Minimise

Task<> AXUIWindowOperator::setMinimized(bool minimized, WindowIdentity window) {
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(MainActor::shared(), self->setMinimizedOnMain(minimized, window));
    co_await std::move(onExecutor);
}

Task<> AXUIWindowOperator::setMinimizedOnMain(bool minimized, WindowIdentity window) {
    CGWindowID windowID = window.windowID;
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(window.pid);
    // Only minimising has this shortcut; restoring always goes on to resolve the element and write
    // the flag.
    if (minimized) {
        co_await CaptureSupport::requireWindowIdentity(window);
        // Read here on the main actor and passed on as a plain value, so the body of the read does
        // not touch the application object.
        bool hidden = isHidden(application);
        auto checking = readOrNothing("check minimized state",
                                      [windowID, hidden] { return windowServerMinimized(windowID, hidden); });
        auto already = co_await std::move(checking);
        // No answer is not a yes: the window is then minimised by the write below.
        if (already == true) {
            co_return;
        }
    }
    auto resolving = resolveWindowElement(window, true);
    auto element = co_await std::move(resolving);
    Concurrency::checkCancellation();
    // The outcome of the write is not looked at here; the loop below decides by reading the flag
    // back.
    auto writing = onWorkerThrowing(window.pid, [element, minimized] {
        AXUIElementSetMessagingTimeout(element, messagingTimeout);
        AccessibilityElement::setMinimized(element, minimized);
    });
    co_await std::move(writing);
    Concurrency::checkCancellation();
    for (int attempts = 0;;) {
        co_await CaptureSupport::requireWindowIdentity(window);
        auto probing = onWorkerThrowing(
            window.pid, [element, windowID] { return probeFlag(element, windowID, "AXMinimized"); });
        auto probe = co_await std::move(probing);
        bool reached = false;
        // Has to come before the check of the window: when the ID read could not complete,
        // `windowMatches` is false too, and the call would end with a not-found error although the
        // window may still be there.
        if (probe.cannotComplete) {
            // Accessibility cannot tell: the window server can.
            bool hidden = isHidden(application);
            auto verifying = readOrNothing("verify minimized state", [windowID, hidden] {
                return windowServerMinimized(windowID, hidden);
            });
            auto state = co_await std::move(verifying);
            // An empty state equals neither value, so even when restoring, where `minimized` is
            // false, a missing answer means another round.
            reached = state == minimized;
        } else if (!probe.windowMatches) {
            throw CaptureSupport::windowIDNotFound(windowID);
        } else {
            reached = probe.value == minimized;
        }
        if (reached) {
            co_return;
        }
        co_await Concurrency::sleep(pollPause);
        // With a limit of 3 the window would be probed three times, with a pause after each,
        // before the error.
        if (++attempts == minimizeAttempts) {
            throw WorkspaceRestoreError(
                WorkspaceRestoreError::MinimizeFailed{windowID, applicationName(application)});
        }
        Concurrency::checkCancellation();
    }
}

// MARK: - Full screen

Task<> AXUIWindowOperator::setFullScreen(bool fullScreen, WindowIdentity window) {
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(MainActor::shared(), self->setFullScreenOnMain(fullScreen, window));
    co_await std::move(onExecutor);
}

Task<> AXUIWindowOperator::setFullScreenOnMain(bool fullScreen, WindowIdentity window) {
    CGWindowID windowID = window.windowID;
    auto resolving = resolveWindowElement(window, true);
    auto element = co_await std::move(resolving);
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(window.pid);
    Concurrency::checkCancellation();
    // The window number is checked in the same piece of work as the read, so the flag is not taken
    // from an element that answers for another window.
    auto reading = onWorkerThrowing(window.pid, [element, windowID] {
        AXUIElementSetMessagingTimeout(element, messagingTimeout);
        auto number = WindowTools::windowID(element);
        if (!number || *number != windowID) {
            throw CaptureSupport::windowIDNotFound(windowID);
        }
        return AccessibilityElement::isFullScreen(element);
    });
    auto accessibility = co_await std::move(reading);
    auto space = co_await fullScreenSpace(windowID);

    // Accessibility's word counts first; the desktop decides only when Accessibility does not say full
    // screen.
    bool enter = false;
    if (accessibility == true) {
        if (fullScreen) {
            co_return;
        }
    } else if (!space ? !fullScreen : *space == fullScreen) {
        co_return;
    } else {
        enter = fullScreen;
    }

    // Entering brings a hidden or minimised window out first; leaving goes straight to the write.
    if (enter) {
        if (application && application->isHidden()) {
            application->unhide();
        }
        auto unminimizing = onWorkerThrowing(window.pid, [element] { return unminimizeElement(element); });
        bool wasMinimized = co_await std::move(unminimizing);
        if (wasMinimized) {
            // Goes on after the last read even if the window is still minimised.
            auto waiting = waitUntilUnminimized(window, element, minimizeAttempts + 1);
            co_await std::move(waiting);
        }
    }
    auto writing = onWorkerThrowing(window.pid, [element, fullScreen] {
        AXUIElementSetMessagingTimeout(element, messagingTimeout);
        // The button is the fallback for a refused write. If there is none, nothing is pressed and
        // the checks that follow decide the result.
        if (AccessibilityElement::setFullScreen(element, fullScreen) != kAXErrorSuccess) {
            if (auto button = AccessibilityElement::fullScreenButton(element)) {
                AccessibilityElement::press(button);
            }
        }
    });
    co_await std::move(writing);
    // The name is fetched here and passed as a string, since the checks need it only for their
    // error.
    auto verifying = verifyFullScreen(fullScreen, window, element, applicationName(application));
    co_await std::move(verifying);
}

// Entering needs Accessibility to say true, backed by a full-screen desktop or by a long enough
// run of such answers. Leaving needs Accessibility to say false while the desktop does not say
// full screen.
Task<> AXUIWindowOperator::verifyFullScreen(bool fullScreen, WindowIdentity window, AXUIElementRef element,
                                            std::string appName) {
    CGWindowID windowID = window.windowID;
    int confirmations = 0;
    Concurrency::checkCancellation();
    for (int attempts = 0;;) {
        co_await CaptureSupport::requireWindowIdentity(window);
        auto probing = onWorkerThrowing(
            window.pid, [element, windowID] { return probeFlag(element, windowID, "AXFullScreen"); });
        auto probe = co_await std::move(probing);
        if (!probe.windowMatches) {
            throw CaptureSupport::windowIDNotFound(windowID);
        }
        auto space = co_await fullScreenSpace(windowID);
        bool reached = false;
        if (!fullScreen) {
            // A missing desktop answer does not stand in the way of leaving, but a missing flag
            // does: the flag has to be false, not just absent.
            reached = probe.value == false && space != true;
        } else if (probe.value != true) {
            // Any other answer breaks the run, so true, true, false, true leaves the count at 1.
            confirmations = 0;
        } else if (space == true) {
            reached = true;
        } else {
            // The desktop cannot confirm it: Accessibility saying so five times running will do.
            reached = ++confirmations >= fullScreenConfirmations;
        }
        if (reached) {
            co_return;
        }
        co_await Concurrency::sleep(pollPause);
        // The run of confirmations has to fit within these attempts, since each round adds at most
        // one to it.
        if (++attempts == fullScreenAttempts) {
            throw WorkspaceRestoreError(WorkspaceRestoreError::FullScreenFailed{windowID, appName});
        }
        Concurrency::checkCancellation();
    }
}

} // namespace Workspace
