/*
 * Places a window at a frame given relative to a display and waits for the result. After a hop to
 * the main actor the window's element and the display are found, the frame is made global, the
 * application is unhidden and the window unminimised, and the frame is applied on the process's
 * worker thread. A loop then follows the window list until the window is close enough or has
 * settled over the requested area; otherwise it throws. Moving a window to a desktop goes through
 * the same main-actor method.
 */
#include "Workspace/Capture/AXUIWindowOperator.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <cmath>
#include <sstream>

namespace Workspace {

using CaptureSupport::onWorkerThrowing;
using Concurrency::MainActor;
using Concurrency::Task;

namespace {

// Each of the four values is compared on its own and must differ by less than `tolerance`: with 2,
// an x of 100 is close to 101.5 but not to 102.
bool isClose(const CGRect& a, const CGRect& b, double tolerance) {
    return std::abs(a.origin.x - b.origin.x) < tolerance && std::abs(a.origin.y - b.origin.y) < tolerance &&
           std::abs(a.size.width - b.size.width) < tolerance &&
           std::abs(a.size.height - b.size.height) < tolerance;
}

std::string describe(const CGRect& rect) {
    std::ostringstream text;
    text << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
         << rect.size.height << ")";
    return text.str();
}

// A default argument is evaluated where the call stands, so `location` is the caller's position;
// the function name alone is replaced by fixed text.
CoreSupport::LogSite setFrameSite(std::source_location location = std::source_location::current()) {
    auto site = CoreSupport::LogSite::current(location);
    site.function = "setFrame(_:for:displayIdentifier:)";
    return site;
}

// On the worker thread: one application of the frame. The write order keeps the application's constraints
// from pulling the window back; the enhanced user interface (which animates and fights the writes) is off
// meanwhile.
void setElementFrame(const AXUIElementRef& application, const AXUIElementRef& window, const CGRect& target,
                     const std::shared_ptr<NSScreen>& screen) {
    // Set before the first read, so that an application that does not respond holds up the worker
    // thread for a limited time per call.
    AXUIElementSetMessagingTimeout(application, AXUIWindowOperator::messagingTimeout);
    AXUIElementSetMessagingTimeout(window, AXUIWindowOperator::messagingTimeout);
    // The flag read here also decides the restoring below, so an application that did not report
    // it as on is left as it was.
    bool enhanced = AccessibilityElement::enhancedUserInterface(application) == true;
    if (enhanced) {
        AccessibilityElement::setEnhancedUserInterface(application, false);
    }
    auto position = AccessibilityElement::position(window);
    auto size = AccessibilityElement::size(window);
    // If either read fails, the zero rectangle stands in for the current frame.
    CGRect current = position && size ? CGRect{*position, *size} : CGRectZero;
    // The order is chosen against the visible frame's size placed at the global origin.
    WindowTools::setFrame(window, screen, target, current);
    if (enhanced) {
        AccessibilityElement::setEnhancedUserInterface(application, true);
    }
}

} // namespace

Task<> AXUIWindowOperator::setFrame(CGRect frame, WindowIdentity window, std::string displayIdentifier) {
    // The coroutine keeps its own reference, so the operator lives until the work on the main
    // actor has finished even if the caller lets go of it.
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(MainActor::shared(),
                                         self->setFrameOnMain(frame, window, std::move(displayIdentifier)));
    co_await std::move(onExecutor);
}

Task<> AXUIWindowOperator::setFrameOnMain(CGRect frame, WindowIdentity window,
                                          std::string displayIdentifier) {
    CGWindowID windowID = window.windowID;
    auto resolving = resolveWindowElement(window, true);
    // The window and the display are both looked up before this method unhides, unminimises or
    // moves anything, so a missing one throws with those steps undone.
    auto element = co_await std::move(resolving);
    std::shared_ptr<NSScreen> screen;
    for (const auto& candidate : NSScreen::screens()) {
        if (WindowTools::displayIdentifier(*candidate) == displayIdentifier) {
            screen = candidate;
            break;
        }
    }
    if (!screen) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::MissingTargetDisplay{"", displayIdentifier, ""});
    }
    // `target` is global and goes to the Accessibility write; `frame` stays relative to the
    // display and is what the loop below compares with.
    CGRect target = WindowTools::absoluteFrameFromRelative(*screen, frame);
    auto making = AXWindowElementLookup::shared()->applicationElement(window.pid);
    auto applicationElement = co_await std::move(making);
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(window.pid);
    if (application && application->isHidden()) {
        application->unhide();
    }

    // The element is copied into the lambda because the work runs on another thread.
    auto unminimizing = onWorkerThrowing(window.pid, [element] { return unminimizeElement(element); });
    bool wasMinimized = co_await std::move(unminimizing);
    bool stillMinimized = false;
    // Only a window that really was minimised has to be waited for; the others go straight to the
    // write.
    if (wasMinimized) {
        auto waiting = waitUntilUnminimized(window, element, unminimizeReads);
        stillMinimized = !co_await std::move(waiting);
    }
    // A window that did not come back in time ends the call here, before its frame is written.
    if (stillMinimized) {
        CoreSupport::Logger::warningAt(CoreSupport::Logger::items("Workspace restore unminimize timed out",
                                                                  "windowID:", windowID,
                                                                  "targetFrame:", describe(frame)),
                                       " ", setFrameSite());
        throw CaptureSupport::windowIDNotFound(windowID);
    }

    auto applying = onWorkerThrowing(window.pid, [applicationElement, element, target, screen] {
        setElementFrame(applicationElement, element, target, screen);
    });
    co_await std::move(applying);

    // The frame is written once; from here on the window list is only watched.
    std::optional<CGRect> lastObserved;
    int stableReads = 0;
    for (int checks = 0;;) {
        Concurrency::checkCancellation();
        // Asked again in each round: a window that has closed or changed owner ends the wait with
        // an error, and the bounds returned are the ones to judge.
        auto info = co_await CaptureSupport::requireWindowIdentity(window);
        // The window list vouches for the window but not for the element, so the element must also
        // still report the same number.
        auto checking = onWorkerThrowing(window.pid, [element, windowID] {
            AXUIElementSetMessagingTimeout(element, messagingTimeout);
            auto number = WindowTools::windowID(element);
            return number && *number == windowID;
        });
        bool matches = co_await std::move(checking);
        if (!matches) {
            throw CaptureSupport::windowIDNotFound(windowID);
        }
        // Brought back to the display's coordinates, the form in which `frame` was given.
        CGRect observed = WindowTools::relativeFrameFromAbsolute(*screen, info.bounds);
        if (isClose(observed, frame, frameTolerance)) {
            co_return;
        }
        // An application that keeps the window a little off (a clamped size, say) is accepted once it holds
        // still over the requested frame.
        int stable = lastObserved && isClose(*lastObserved, observed, frameTolerance) ? stableReads + 1 : 0;
        // The overlap is required because a window resting entirely outside the requested area,
        // however still, has not been placed.
        if (stable >= stableReadsForSettled && CGRectIntersectsRect(observed, frame)) {
            co_return;
        }
        co_await Concurrency::sleep(pollPause);
        // Counted after the pause: with a limit of 3 there would be three looks and three pauses,
        // and the error follows the third pause.
        if (++checks == frameChecks) {
            CoreSupport::Logger::warningAt(
                CoreSupport::Logger::items("Workspace restore frame verification timed out",
                                           "windowID:", windowID, "targetDisplay:", displayIdentifier,
                                           "targetFrame:", describe(frame),
                                           "lastAppliedFrame:", describe(observed), "stableReads:", stable),
                " ", setFrameSite());
            auto reason = Foundation::localizedString(
                "The application did not keep the requested window position or size.");
            throw WorkspaceRestoreError(
                WorkspaceRestoreError::FrameFailed{windowID, reason, applicationName(application)});
        }
        // Updated last, so that the next round compares against this round's observation.
        lastObserved = observed;
        stableReads = stable;
    }
}

} // namespace Workspace
