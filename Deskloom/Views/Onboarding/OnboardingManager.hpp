#pragma once

#include "Deskloom/Views/Onboarding/OnboardingPermissions.hpp"

#include "Platform/AppKit/NSWindow.hpp"

#include <functional>
#include <memory>

namespace Deskloom {

// The onboarding window: a floating panel that becomes key and main.
class OnboardingPanel final : public NSPanel {
public:
    using NSPanel::NSPanel;
    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return true; }
};

// Owns the onboarding window, which asks for the two permissions the workspace engine needs, and completes
// onboarding ("completedOnboarding", then the shell's completion action) once both are granted and the user
// presses "Get Started". Main thread.
class OnboardingManager final : public NSWindowDelegate, public std::enable_shared_from_this<OnboardingManager> {
public:
    static constexpr const char* completedOnboardingKey = "completedOnboarding";

    static std::shared_ptr<OnboardingManager> make(std::shared_ptr<OnboardingPermissions> permissionManager,
                                                   std::function<void()> onComplete);

    // Builds the panel when there is none, centres it and brings it to the front.
    void show();
    // Completes onboarding when both permissions read as granted now.
    void completeIfPermissionsGranted();
    // The panel closes: its content goes (stopping the view's polling) and the panel is let go.
    void windowWillClose(const Foundation::Notification& notification) override;

    const std::shared_ptr<NSPanel>& panel() const { return panel_; }

private:
    OnboardingManager(std::shared_ptr<OnboardingPermissions> permissionManager, std::function<void()> onComplete)
        : permissionManager_(std::move(permissionManager)), onComplete_(std::move(onComplete)) {}

    std::shared_ptr<NSPanel> panel_;
    std::shared_ptr<OnboardingPermissions> permissionManager_;
    std::function<void()> onComplete_;
};

} // namespace Deskloom
