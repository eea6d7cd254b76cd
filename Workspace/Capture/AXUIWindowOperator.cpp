/*
 * Brings one chosen window to the front, and reads the address of the document a window shows,
 * through Accessibility calls to the application that owns it. Both operations start on the main
 * actor and hand the Accessibility work to the worker for the window's pid. Focusing is one
 * synchronous job with its own resolver, while the document read takes its element from the shared
 * AXWindowElementLookup. Window numbers and pids can be reused, so both paths check the window's
 * identity again after their slow steps.
 */
#include "Workspace/Capture/AXUIWindowOperator.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Accessibility/Types/CFURL.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "WindowTools/Accessibility/AXUIElement+BruteForceInventory.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Monitoring/ResettableShared.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

namespace Workspace {

using CaptureSupport::onWorkerThrowing;
using Concurrency::MainActor;
using Concurrency::Task;

namespace {

WindowTools::ResettableShared<AXUIWindowOperator>& sharedOperatorSlot() {
    static WindowTools::ResettableShared<AXUIWindowOperator> slot;
    return slot;
}

// The window number the element answers for is the expected one.
bool matchesWindow(const AXUIElementRef& element, CGWindowID windowID) {
    // An element that gives no window number counts as a mismatch, not as an error.
    auto number = WindowTools::windowID(element);
    return number && *number == windowID;
}

// The first window of the inventory that answers for the window number.
AXUIElementRef windowOf(const std::optional<WindowTools::AXWindowInventory>& inventory, CGWindowID windowID) {
    // Null stands both for a missing inventory and for one without the window; focusOnWorker looks
    // at the inventory itself to tell them apart.
    if (!inventory) {
        return nullptr;
    }
    for (const auto& element : inventory->windows) {
        if (matchesWindow(element, windowID)) {
            return element;
        }
    }
    return nullptr;
}

std::optional<Foundation::URL> documentAddress(const CFTypeRef& value) {
    if (!value) {
        return std::nullopt;
    }
    if (auto url = value->object<CFURL>()) {
        return url->url();
    }
    const auto* text = value->getIf<std::string>();
    if (!text || text->empty()) {
        return std::nullopt;
    }
    if (text->front() == '/') {
        return Foundation::URL::fileURLWithPath(*text);
    }
    return Foundation::URL::string(*text);
}

} // namespace

std::shared_ptr<AXUIWindowOperator> AXUIWindowOperator::shared() {
    // The constructor is private, so std::make_shared could not reach it; the lambda, being inside
    // a member, can call new.
    return sharedOperatorSlot().get(
        [] { return std::shared_ptr<AXUIWindowOperator>(new AXUIWindowOperator()); });
}

void AXUIWindowOperator::resetSharedForTesting() {
    sharedOperatorSlot().reset();
}

// MARK: - Shared steps

Task<AXUIElementRef> AXUIWindowOperator::resolveWindowElement(WindowIdentity window, bool thorough) {
    auto resolving = AXWindowElementLookup::shared()->resolveElement(window, thorough);
    auto resolution = co_await std::move(resolving);
    if (!resolution.element) {
        throw CaptureSupport::windowIDNotFound(window.windowID);
    }
    co_return resolution.element;
}

// True means that the request to unminimise was sent, not that the window is already out;
// waitUntilUnminimized watches for that. A state that cannot be read counts as not minimised here,
// and nothing is written.
bool AXUIWindowOperator::unminimizeElement(const AXUIElementRef& element) {
    AXUIElementSetMessagingTimeout(element, messagingTimeout);
    if (AccessibilityElement::isMinimized(element) != true) {
        return false;
    }
    AccessibilityElement::setMinimized(element, false);
    return true;
}

AXUIWindowOperator::MinimizedState AXUIWindowOperator::readMinimizedState(const AXUIElementRef& element,
                                                                          CGWindowID windowID) {
    AXUIElementSetMessagingTimeout(element, messagingTimeout);
    // Both answers come from one job on the same element, so the caller can reject the minimised
    // flag when the element no longer stands for the window.
    return MinimizedState{matchesWindow(element, windowID),
                          AccessibilityElement::isMinimized(element) == true};
}

Task<bool> AXUIWindowOperator::waitUntilUnminimized(WindowIdentity window, AXUIElementRef element,
                                                    int reads) {
    // The limit is tested after the read, so one read takes place even when `reads` is zero. With
    // 21 reads and a pause of 100 ms there are 20 pauses, about two seconds on top of the reads
    // themselves.
    for (int read = 1;; ++read) {
        Concurrency::checkCancellation();
        co_await CaptureSupport::requireWindowIdentity(window);
        auto reading = onWorkerThrowing(window.pid, [element, windowID = window.windowID] {
            return readMinimizedState(element, windowID);
        });
        auto state = co_await std::move(reading);
        // The identity check above covers the window, not this element, which may have come to
        // answer for another number since it was found.
        if (!state.windowMatches) {
            throw CaptureSupport::windowIDNotFound(window.windowID);
        }
        if (!state.minimized) {
            co_return true;
        }
        if (read >= reads) {
            co_return false;
        }
        co_await Concurrency::sleep(pollPause);
    }
}

std::string AXUIWindowOperator::applicationName(const std::shared_ptr<NSRunningApplication>& application) {
    return application ? application->localizedName().value_or("") : "";
}

// MARK: - Focus

Task<> AXUIWindowOperator::focus(WindowIdentity window) {
    auto self = shared_from_this();
    // The lambda is a coroutine and its captures live in the lambda object, so it is kept as a
    // local until the awaited task has ended. The captured `self` keeps the operator alive for the
    // worker job.
    auto onMain = [self, window]() -> Task<> {
        auto focusing = onWorkerThrowing(window.pid, [self, window] { self->focusOnWorker(window); });
        co_await std::move(focusing);
    };
    auto onExecutor = Concurrency::runOn(MainActor::shared(), onMain());
    co_await std::move(onExecutor);
}

// The whole focus, identity checks included, is one job on the application's worker thread.
void AXUIWindowOperator::focusOnWorker(const WindowIdentity& window) {
    CGWindowID windowID = window.windowID;
    if (!verifiedWindowInfo(window)) {
        throw CaptureSupport::windowIDNotFound(windowID);
    }
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(window.pid);
    if (!application) {
        throw CaptureSupport::windowIDNotFound(windowID);
    }
    auto applicationElement = AXUIElementCreateApplication(window.pid);
    constexpr float inventoryTimeout = 0.5f;
    std::set<CGWindowID> only{windowID};
    auto inventory = WindowTools::bruteForceWindowInventory(applicationElement, focusResolver_.get(), only,
                                                            inventoryTimeout);
    // The search is repeated only when an inventory came back without the window and the
    // application reported that it could not answer. A missing inventory is not tried again.
    if (!windowOf(inventory, windowID) && inventory && inventory->windowsError == kAXErrorCannotComplete) {
        // An application that cannot answer may while in front.
        application->activateWithOptions(0);
        // Nothing signals this semaphore, so the wait runs to its deadline and holds the worker
        // thread for 150 ms while the application comes forward.
        Foundation::DispatchSemaphore pause(0);
        pause.wait(Concurrency::ContinuousClock::now() + Concurrency::milliseconds(150));
        inventory = WindowTools::bruteForceWindowInventory(applicationElement, focusResolver_.get(), only,
                                                           inventoryTimeout);
    }
    auto element = windowOf(inventory, windowID);
    // The search and the pause take time, so the identity is checked once more before anything
    // about the window is changed.
    if (!element || !verifiedWindowInfo(window)) {
        throw CaptureSupport::windowIDNotFound(windowID);
    }

    auto front = NSWorkspace::sharedWorkspace().frontmostApplication();
    std::optional<std::int32_t> frontPID;
    if (front) {
        frontPID = front->processIdentifier();
    }
    // An unreadable state counts as possibly minimised, which rules out the early return below and
    // costs at most one needless request.
    bool possiblyMinimized = AccessibilityElement::isMinimized(element) != false;
    bool hidden = application->isHidden();
    // With no frontmost application `frontPID` is empty and never equals the pid, so the
    // application gets activated.
    bool inFront = frontPID == window.pid;
    if (inFront && !hidden && !possiblyMinimized) {
        auto focused = AccessibilityElement::focusedWindow(applicationElement);
        // Being the focused window of the front application is not enough: if another window
        // covers it, the full sequence still runs to raise it.
        if (focused && matchesWindow(focused, windowID) &&
            WindowTools::CGWindowsUtils::isWindowUnobstructed(windowID)) {
            auto site = CoreSupport::LogSite::current();
            site.function = "focus(_:)";
            CoreSupport::Logger::debugAt(CoreSupport::Logger::items("Workspace focus already satisfied",
                                                                    "windowID:", windowID,
                                                                    "pid:", window.pid),
                                         " ", site);
            return;
        }
    }

    // From here on each step is tried whatever became of the one before; the error codes collected
    // are only logged. The application is made visible and active before its window is focused and
    // raised.
    if (hidden) {
        application->unhide();
    }
    if (!inFront) {
        application->activateWithOptions(0);
    }
    if (possiblyMinimized) {
        AccessibilityElement::setMinimized(element, false);
    }
    AXError focusError = AXUIElementSetAttributeValue(applicationElement, "AXFocusedWindow",
                                                      CFValueCreate(CFValueWithElement(element)));
    AXError mainError = AXUIElementSetAttributeValue(element, "AXMain", CFValueCreate(CFValue(true)));
    std::optional<CGError> frontError;
    auto executable = application->executableURL();
    ProcessSerialNumber psn{};
    // An application run by `app_mode_loader`, or one without a process serial number, skips the
    // process-level step and relies on the Accessibility calls alone; `frontError` then stays
    // empty in the log.
    if (!(executable && executable->lastPathComponent() == "app_mode_loader") &&
        GetProcessForPID(window.pid, &psn) == noErr) {
        constexpr std::uint32_t userGenerated = 0x200;
        frontError = WindowTools::SkyLightUtils::setFrontProcess(psn, windowID, userGenerated);
        WindowTools::SkyLightUtils::makeKeyWindow(psn, windowID);
    }
    AXError raiseError = AccessibilityElement::raise(element);
    auto site = CoreSupport::LogSite::current();
    site.function = "focus(_:)";
    CoreSupport::Logger::debugAt(
        CoreSupport::Logger::items("Workspace focus attempt", "windowID:", windowID, "frontPID:", frontPID,
                                   "focusError:", focusError, "mainError:", mainError,
                                   "frontError:", frontError, "raiseError:", raiseError),
        " ", site);
}

// MARK: - Document address

Task<std::optional<Foundation::URL>> AXUIWindowOperator::loadDocumentURL(AXLiveWindowSnapshot window) {
    auto onExecutor = Concurrency::runOn(MainActor::shared(), loadDocumentURLOnMain(window.identity()));
    co_return co_await std::move(onExecutor);
}

Task<std::optional<Foundation::URL>> AXUIWindowOperator::loadDocumentURLOnMain(WindowIdentity identity) {
    // Such values cannot name a window, so the answer is nothing rather than the exception a
    // failed lookup would bring.
    if (identity.windowID == 0 || identity.pid <= 0) {
        co_return std::nullopt;
    }
    auto resolving = AXWindowElementLookup::shared()->resolveElement(identity, false);
    auto element = (co_await std::move(resolving)).element;
    if (!element) {
        throw CaptureSupport::windowIDNotFound(identity.windowID);
    }
    if (Concurrency::isCancelled()) {
        co_return std::nullopt;
    }
    auto reading = CaptureSupport::onWorker(identity.pid, [element, identity] {
        AXUIElementSetMessagingTimeout(element, messagingTimeout);
        std::optional<Foundation::URL> none;
        // Time passes between the lookup and this job, so process and element are compared with
        // the identity again right before the read.
        if (WindowTools::processStartDate(identity.pid) != identity.processLaunchDate ||
            !matchesWindow(element, identity.windowID)) {
            return none;
        }
        CFTypeRef value;
        // The returned error is not looked at; an empty value turns into no address in
        // documentAddress.
        AXUIElementCopyAttributeValue(element, "AXDocument", &value);
        return documentAddress(value);
    });
    auto address = co_await std::move(reading);
    if (Concurrency::isCancelled()) {
        co_return std::nullopt;
    }
    // The window may have gone while the document was read.
    if (!co_await CaptureSupport::verifyWindowIdentity(identity)) {
        co_return std::nullopt;
    }
    // The outer optional is empty when the worker job gave no result, the inner one when the
    // window shows no document; both become nothing.
    co_return address.value_or(std::nullopt);
}

} // namespace Workspace
