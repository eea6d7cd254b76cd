#pragma once

#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Views/Onboarding/OnboardingPermissions.hpp"

#include <memory>

namespace Deskloom {

// Onboarding served by the shell's permission manager: every call goes straight to it. Main thread.
class OnboardingPermissionManager final : public OnboardingPermissions {
public:
    static std::shared_ptr<OnboardingPermissionManager> make(std::shared_ptr<PermissionManager> manager) {
        return std::make_shared<OnboardingPermissionManager>(std::move(manager));
    }
    explicit OnboardingPermissionManager(std::shared_ptr<PermissionManager> manager) : manager_(std::move(manager)) {}

    // Makes `PermissionManager::requestAccessibility()` present the shared permission assistant on its
    // Accessibility panel for the main bundle's application. Called once at start-up; the manager's library
    // cannot reach the assistant's views itself.
    static void registerAccessibilityAssistant();

    bool accessibilityGranted() const override { return manager_->accessibilityGranted(); }
    bool automationGranted() const override { return manager_->automationGranted(); }
    bool isRequestingAutomation() const override { return manager_->isRequestingAutomation(); }
    Combine::AnyCancellable observeChanges(std::function<void()> onChange) override;

    Concurrency::Task<void> refresh() override { return manager_->refresh(); }
    void requestAccessibility() override { manager_->requestAccessibility(); }
    Concurrency::Task<void> requestAutomation() override { return manager_->requestAutomation(); }

    const std::shared_ptr<PermissionManager>& manager() const { return manager_; }

private:
    std::shared_ptr<PermissionManager> manager_;
};

} // namespace Deskloom
