/*
 * Reads and requests the two permissions, and stores each outcome in an observed property.
 * Accessibility is a direct trust query, repeated at the start of a refresh and of an
 * Accessibility request. Automation takes two suspending steps: System Events is found running or
 * launched, then its consent status is asked on a global queue, and both steps hop back to the
 * main actor before state is written. Two flags keep a refresh and a consent request from
 * overwriting each other. The assistant presenter is process-wide and guarded by a mutex.
 */
#include "Deskloom/Permissions/PermissionManager.hpp"

#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Carbon/AppleEvents.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <mutex>
#include <string>

namespace Deskloom {

namespace {

std::mutex& assistantPresenterMutex() {
    static std::mutex mutex;
    return mutex;
}

PermissionManager::AccessibilityAssistantPresenter& accessibilityAssistantPresenter() {
    static PermissionManager::AccessibilityAssistantPresenter presenter;
    return presenter;
}

// The Automation status for System Events, asked on a global queue and handed back to the main actor.
Concurrency::Task<OSStatus> systemEventsAutomationStatus(bool askUserIfNeeded) {
    auto status = co_await Concurrency::withCheckedContinuation<OSStatus>(
        [askUserIfNeeded](Concurrency::CheckedContinuation<OSStatus> continuation) {
            Foundation::DispatchQueue::global(Foundation::QualityOfService::userInitiated)
                .async([continuation, askUserIfNeeded] {
                    std::string target = PermissionManager::systemEventsBundleIdentifier;
                    AEAddressDesc descriptor;
                    AECreateDesc(typeApplicationBundleID, target.data(), target.size(), &descriptor);
                    OSStatus answer = AEDeterminePermissionToAutomateTarget(&descriptor, typeWildCard,
                                                                            typeWildCard, askUserIfNeeded);
                    AEDisposeDesc(&descriptor);
                    continuation.resume(answer);
                });
        },
        "PermissionManager");
    // Callers write observed properties right after this returns, so the hop must come before the
    // return.
    co_await Concurrency::MainActor::hop();
    co_return status;
}

} // namespace

std::shared_ptr<PermissionManager> PermissionManager::make() {
    // The constructor is private, so `std::make_shared` could not reach it.
    return std::shared_ptr<PermissionManager>(new PermissionManager());
}

PermissionManager::PermissionManager() : accessibilityGranted_(AXIsProcessTrusted()) {
}

void PermissionManager::setAccessibilityAssistantPresenter(AccessibilityAssistantPresenter presenter) {
    std::lock_guard lock(assistantPresenterMutex());
    accessibilityAssistantPresenter() = std::move(presenter);
}

Concurrency::Task<bool> PermissionManager::ensureSystemEventsRunning() {
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (application->bundleIdentifier() == systemEventsBundleIdentifier) {
            co_return true;
        }
    }
    // Reached only when no running application has the System Events identifier.
    NSWorkspaceOpenConfiguration configuration;
    configuration.activates = false;
    auto launched = co_await Concurrency::withCheckedContinuation<bool>(
        [&configuration](Concurrency::CheckedContinuation<bool> continuation) {
            NSWorkspace::sharedWorkspace().openApplicationAtURL(
                Foundation::URL::fileURLWithPath(systemEventsApplicationPath, true), configuration,
                [continuation](std::shared_ptr<NSRunningApplication>,
                               std::optional<Foundation::CocoaError> error) {
                    continuation.resume(!error.has_value());
                });
        },
        "PermissionManager");
    co_await Concurrency::MainActor::hop();
    co_return launched;
}

Concurrency::Task<void> PermissionManager::refresh() {
    accessibilityGranted_ = AXIsProcessTrusted();
    // Accessibility is already updated by now, so a call that returns here has still refreshed
    // that half.
    if (isRefreshing_ || isRequestingAutomation()) {
        co_return;
    }
    // Set before the first suspension, so a second refresh started while this one waits sees it
    // and returns.
    isRefreshing_ = true;
    bool running = co_await ensureSystemEventsRunning();
    if (!running || Concurrency::isCancelled()) {
        automationGranted_ = false;
        isRefreshing_ = false;
        co_return;
    }
    auto status = co_await systemEventsAutomationStatus(false);
    // A consent request may have started during the wait. Its answer is the newer one, so this
    // result is dropped and the stored value stays.
    if (Concurrency::isCancelled() || isRequestingAutomation()) {
        isRefreshing_ = false;
        co_return;
    }
    automationGranted_ = status == noErr;
    isRefreshing_ = false;
}

void PermissionManager::requestAccessibility() {
    accessibilityGranted_ = AXIsProcessTrusted();
    if (accessibilityGranted()) {
        return;
    }
    AccessibilityAssistantPresenter presenter;
    {
        // The presenter is copied under the lock and called after it is released. A presenter that
        // registers another one would otherwise block on the same non-recursive mutex.
        std::lock_guard lock(assistantPresenterMutex());
        presenter = accessibilityAssistantPresenter();
    }
    if (presenter) {
        presenter();
    }
}

Concurrency::Task<void> PermissionManager::requestAutomation() {
    if (isRequestingAutomation()) {
        co_return;
    }
    // Every exit below must clear this flag, or later requests and the Automation half of later
    // refreshes would return early.
    isRequestingAutomation_ = true;
    bool running = co_await ensureSystemEventsRunning();
    if (!running || Concurrency::isCancelled()) {
        isRequestingAutomation_ = false;
        co_return;
    }
    auto status = co_await systemEventsAutomationStatus(true);
    if (Concurrency::isCancelled()) {
        isRequestingAutomation_ = false;
        co_return;
    }
    automationGranted_ = status == noErr;
    // Any status but `noErr` counts as not granted and leads to the settings pane.
    if (status != noErr) {
        if (auto pane = Foundation::URL::string(automationSettingsURL)) {
            NSWorkspace::sharedWorkspace().openURL(*pane);
        }
    }
    // Cleared last, so an observer that sees the request end already finds its result in
    // `automationGranted`.
    isRequestingAutomation_ = false;
}

} // namespace Deskloom
