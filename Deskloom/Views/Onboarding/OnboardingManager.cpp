/*
 * Runs the onboarding panel from showing to completion. `show` builds the panel around a
 * `PermissionView`, whose callback leads to `completeIfPermissionsGranted`; that records
 * completion, closes the panel and calls the owner's action. Every close the panel reports ends in
 * `windowWillClose`, which lets go of the panel, so a later `show` builds a fresh one. Closing the
 * panel without completing records nothing.
 */
#include "Deskloom/Views/Onboarding/OnboardingManager.hpp"

#include "Deskloom/Views/Onboarding/PermissionView.hpp"

#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "WindowTools/Windows/NSWindow+BringToFront.hpp"

namespace Deskloom {

// The manager has to live in a shared pointer, since `show` takes both weak and shared references
// to itself.
std::shared_ptr<OnboardingManager> OnboardingManager::make(std::shared_ptr<OnboardingPermissions> permissionManager,
                                                           std::function<void()> onComplete) {
    return std::shared_ptr<OnboardingManager>(new OnboardingManager(std::move(permissionManager), std::move(onComplete)));
}

void OnboardingManager::show() {
    if (!panel_) {
        auto panel = std::make_shared<OnboardingPanel>(
            CGRectZero, NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskFullSizeContentView,
            NSBackingStoreBuffered, false);
        panel->setIdentifier("Deskloom Onboarding");
        panel->setTitle("Deskloom");
        panel->setTitlebarAppearsTransparent(true);
        panel->setTitlebarSeparatorStyle(NSTitlebarSeparatorStyle::none);
        panel->setLevel(NSFloatingWindowLevel);
        panel->setReleasedWhenClosed(false);
        // The panel stays visible while another application is active, for instance while the user
        // grants a permission there.
        panel->setHidesOnDeactivate(false);
        panel->setMovableByWindowBackground(true);
        panel->setBackgroundColor(NSColor::clearColor());

        auto view = new PermissionView(permissionManager_,
                                       [weak = weak_from_this()] {
                                           if (auto manager = weak.lock()) {
                                               manager->completeIfPermissionsGranted();
                                           }
                                       },
                                       true);
        auto controller = std::make_shared<NSHostingController>(view);
        // With no sizing options the content does not dictate the window's size, so the 640 by 520
        // set below holds.
        controller->setSizingOptions(0);
        NSWindowSetContentViewController(*panel, controller);
        panel->setContentSize(CGSizeMake(640, 520));
        panel->setDelegate(shared_from_this());
        panel_ = panel;
    }
    panel_->center();
    WindowTools::bringToFront(*panel_);
}

void OnboardingManager::completeIfPermissionsGranted() {
    // Both flags are read afresh at this moment; if either is missing, the panel stays open and
    // nothing is recorded.
    if (!permissionManager_->accessibilityGranted() || !permissionManager_->automationGranted()) {
        return;
    }
    Foundation::UserDefaults::standard().set(Foundation::PropertyListValue(true), completedOnboardingKey);
    // The local copy keeps the panel alive through `close`, during which `windowWillClose` empties
    // `panel_`.
    if (auto panel = panel_) {
        panel->close();
    }
    if (onComplete_) {
        onComplete_();
    }
}

void OnboardingManager::windowWillClose(const Foundation::Notification&) {
    // Emptying `panel_` first makes a repeated notification return at once.
    auto panel = std::exchange(panel_, nullptr);
    if (!panel) {
        return;
    }
    // The view stops polling now and is dropped once the close is over: "Get Started" may be the event being
    // handled now.
    if (auto* content = NSWindowContentView(*panel)) {
        // The views carry no meta-object of their own: found by their C++ type.
        for (auto* child : content->findChildren<QWidget*>()) {
            if (auto* view = dynamic_cast<PermissionView*>(child)) {
                view->stopPolling();
            }
        }
    }
    Foundation::DispatchQueue::main().async([panel] { NSWindowSetContentViewController(*panel, nullptr); });
}

} // namespace Deskloom
