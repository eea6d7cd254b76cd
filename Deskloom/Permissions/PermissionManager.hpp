#pragma once

#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Properties/ObservableProperty.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <functional>
#include <memory>

namespace Deskloom {

// The two permissions the application cannot work without: Accessibility trust and Automation of System
// Events. The state changes only when one of the three operations runs; callers decide how often. Main thread
// only; the Automation check itself runs off it, because the system's consent prompt blocks the asking
// thread.
class PermissionManager : public std::enable_shared_from_this<PermissionManager> {
public:
    static constexpr const char* systemEventsBundleIdentifier = "com.apple.systemevents";
    static constexpr const char* systemEventsApplicationPath =
        "/System/Library/CoreServices/System Events.app";
    static constexpr const char* automationSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

    // Reads Accessibility trust once; Automation starts as not granted.
    static std::shared_ptr<PermissionManager> make();

    // Observed values notify only on a real change; the publishers give the current value first.
    bool accessibilityGranted() const { return accessibilityGranted_.value(); }
    bool automationGranted() const { return automationGranted_.value(); }
    bool isRequestingAutomation() const { return isRequestingAutomation_.value(); }
    Combine::AnyPublisher<bool> accessibilityGrantedPublisher() const {
        return accessibilityGranted_.publisher();
    }
    Combine::AnyPublisher<bool> automationGrantedPublisher() const { return automationGranted_.publisher(); }
    Combine::AnyPublisher<bool> isRequestingAutomationPublisher() const {
        return isRequestingAutomation_.publisher();
    }

    // Both permissions again, without prompting; launches System Events in the background when it is not
    // running. Never fails.
    Concurrency::Task<void> refresh();
    // Accessibility again; when not trusted, the permission assistant is shown (see the presenter below).
    void requestAccessibility();
    // The system's consent prompt for System Events; when not granted, the Automation settings pane. A second
    // request while one runs returns at once. Never fails.
    Concurrency::Task<void> requestAutomation();
    // True when System Events runs or was just launched (without activating it); false when launching failed.
    Concurrency::Task<bool> ensureSystemEventsRunning();

    // The permission assistant lives with onboarding, which registers how to show it for Accessibility (the
    // shared assistant on its Accessibility panel, for the main bundle's application, from no source
    // rectangle). Without one, `requestAccessibility()` only re-checks.
    using AccessibilityAssistantPresenter = std::function<void()>;
    static void setAccessibilityAssistantPresenter(AccessibilityAssistantPresenter presenter);

    PermissionManager(const PermissionManager&) = delete;
    PermissionManager& operator=(const PermissionManager&) = delete;

private:
    PermissionManager();

    Combine::ObservableProperty<bool> accessibilityGranted_;
    Combine::ObservableProperty<bool> automationGranted_{false};
    Combine::ObservableProperty<bool> isRequestingAutomation_{false};
    // A refresh is past its Accessibility step and checks Automation; nobody observes it.
    bool isRefreshing_ = false;
};

} // namespace Deskloom
