/*
 * Leads the user through granting a permission: it opens the privacy pane, keeps a card below the
 * System Settings window and ends once the permission is granted. present stores the request,
 * builds the card's controller and starts two timers, one following the window and one polling the
 * permission. The following timer stops when System Settings leaves the front, and an activation
 * notification starts it again. Timer and notification callbacks pass through the main queue with
 * weak references, so they can arrive after dismiss has cleared the state and have to cope with
 * that.
 */
#include "Grantly/Views/GrantlyAssistant.hpp"

#include "Grantly/Assistant/SettingsWindowSnapshot.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

namespace Grantly {

namespace {

bool systemSettingsIsFrontmost() {
    auto front = NSWorkspace::sharedWorkspace().frontmostApplication();
    return front && front->bundleIdentifier() == std::string(systemSettingsBundleIdentifier);
}

// A repeating timer on the main run loop's default mode.
std::shared_ptr<Foundation::RunLoopTimer> scheduleAssistantTimer(double seconds, std::function<void()> fire) {
    auto interval = Concurrency::seconds(seconds);
    // The first firing comes one interval from now, not at once, which is why startTracking also
    // calls updateOverlay itself.
    auto timer = std::make_shared<Foundation::RunLoopTimer>(Concurrency::ContinuousClock::now() + interval, interval,
                                                            [fire = std::move(fire)](Foundation::RunLoopTimer&) { fire(); });
    // In the default mode alone, the timer does not fire while the main run loop is in another
    // mode, such as event tracking.
    Foundation::RunLoop::main()->addTimer(timer, Foundation::RunLoop::defaultMode);
    return timer;
}

// Takes the pointer by reference so that the caller's member becomes null, which
// startTrackingTimerIfSettingsInFront reads as no timer running.
void invalidateAssistantTimer(std::shared_ptr<Foundation::RunLoopTimer>& timer) {
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

} // namespace

std::shared_ptr<GrantlyAssistant> GrantlyAssistant::shared() {
    // The heap-held pointer is never deleted, so this reference keeps the shared assistant from
    // being destroyed during static destruction at exit.
    static auto* assistant = new std::shared_ptr<GrantlyAssistant>(make());
    return *assistant;
}

GrantlyAssistant::~GrantlyAssistant() {
    invalidateAssistantTimer(permissionCheckTimer_);
    invalidateAssistantTimer(trackingTimer_);
    if (activationObserver_) {
        NSWorkspace::sharedWorkspace().notificationCenter().removeObserver(*activationObserver_);
    }
}

void GrantlyAssistant::present(GrantlyPanel panel, const GrantlyHostApp& hostApp, std::optional<CGRect> sourceFrameInScreen) {
    // The request and the controller have to be set before startTracking, whose immediate
    // updateOverlay may already show the card from them.
    activePanel_ = panel;
    pendingSourceFrameInScreen_ = sourceFrameInScreen;
    didPresentCurrentOverlay_ = false;
    // The card of an earlier presentation would otherwise stay on every desktop with a back button that ends
    // this one.
    releaseOverlayController();
    // The assistant owns the controller and the controller is given this callback, so a strong
    // reference here could keep both alive for good.
    overlayController_ = std::make_shared<OverlayWindowController>(hostApp, panel, [weak = weak_from_this()] {
        if (auto assistant = weak.lock()) {
            assistant->dismiss();
        }
    });
    NSWorkspace::sharedWorkspace().openURL(settingsURL(panel));
    startTracking();
    startPermissionPolling(panel);
}

void GrantlyAssistant::startTracking() {
    stopTrackingTimer();
    auto& center = NSWorkspace::sharedWorkspace().notificationCenter();
    // A second present without a dismiss would otherwise leave the former observer registered, and
    // each activation would be handled twice.
    if (activationObserver_) {
        center.removeObserver(*activationObserver_);
    }
    // The queued block may run after dismiss, so it checks activePanel_; without that, a late
    // activation could start the tracking timer again.
    activationObserver_ = center.addObserver(NSWorkspaceDidActivateApplicationNotification, nullptr,
                                             [weak = weak_from_this()](const Foundation::Notification&) {
                                                 Foundation::DispatchQueue::main().async([weak] {
                                                     if (auto assistant = weak.lock(); assistant && assistant->activePanel_) {
                                                         assistant->startTrackingTimerIfSettingsInFront();
                                                         assistant->updateOverlay();
                                                     }
                                                 });
                                             });
    startTrackingTimerIfSettingsInFront();
    updateOverlay();
}

void GrantlyAssistant::startTrackingTimerIfSettingsInFront() {
    // A running timer is left alone, so repeated activations do not pile up timers.
    if (trackingTimer_ || !systemSettingsIsFrontmost()) {
        return;
    }
    // A block still queued when dismiss runs finds no controller in updateOverlay and shows
    // nothing.
    trackingTimer_ = scheduleAssistantTimer(trackingInterval, [weak = weak_from_this()] {
        Foundation::DispatchQueue::main().async([weak] {
            if (auto assistant = weak.lock()) {
                assistant->updateOverlay();
            }
        });
    });
}

void GrantlyAssistant::stopTrackingTimer() { invalidateAssistantTimer(trackingTimer_); }

void GrantlyAssistant::startPermissionPolling(GrantlyPanel panel) {
    invalidateAssistantTimer(permissionCheckTimer_);
    // This timer does not depend on which application is in front, so a grant is noticed even
    // after the user leaves System Settings. If the permission was granted from the start, the
    // first check dismisses the card.
    permissionCheckTimer_ = scheduleAssistantTimer(permissionCheckInterval, [weak = weak_from_this(), panel] {
        Foundation::DispatchQueue::main().async([weak, panel] {
            auto assistant = weak.lock();
            if (assistant && assistant->activePanel_ && isGranted(panel)) {
                assistant->dismiss();
            }
        });
    });
}

// Hides the card when there is no window to follow, launches it at the first window found after
// present, and from then on only moves it.
void GrantlyAssistant::updateOverlay() {
    auto snapshot = SettingsWindowSnapshot::current();
    if (!snapshot) {
        if (overlayController_) {
            overlayController_->hide();
        }
        // Nothing to follow until System Settings comes back to the front.
        if (!systemSettingsIsFrontmost()) {
            // With System Settings in front but no qualifying window, the timer keeps running,
            // because a window that appears later brings no activation notification of its own.
            stopTrackingTimer();
        }
        return;
    }
    if (!didPresentCurrentOverlay_) {
        if (overlayController_) {
            overlayController_->present(pendingSourceFrameInScreen_, snapshot->frame, snapshot->visibleFrame);
        }
        didPresentCurrentOverlay_ = true;
        return;
    }
    if (!overlayController_ || !overlayController_->window()) {
        return;
    }
    CGPoint origin = OverlayWindowController::overlayOrigin(snapshot->frame, snapshot->visibleFrame);
    // Only the origin is replaced and the card keeps its size. During the launch just the
    // destination changes, so the flight ends at the window's present place; afterwards the card
    // is moved directly and ordered front again, since an earlier pass may have hidden it.
    CGRect target = overlayController_->launchToFrame();
    target.origin = origin;
    overlayController_->setLaunchToFrame(target);
    if (!overlayController_->isAnimatingLaunch()) {
        auto& window = *overlayController_->window();
        window.setFrameOrigin(origin);
        window.orderFrontRegardless();
    }
}

void GrantlyAssistant::releaseOverlayController() {
    if (auto controller = std::move(overlayController_)) {
        controller->close();
        // The empty block holds the last reference of the assistant until the main queue's next
        // turn. The card's back button reaches this point through the controller's own callback,
        // and destroying the controller here could destroy the closure still running.
        Foundation::DispatchQueue::main().async([controller] {});
    }
    overlayController_.reset();
}

// Undoes what present set up. Each step accepts state that is already gone, so a second call does
// no harm; didPresentCurrentOverlay_ is left as it is because present resets it.
void GrantlyAssistant::dismiss() {
    invalidateAssistantTimer(permissionCheckTimer_);
    invalidateAssistantTimer(trackingTimer_);
    if (activationObserver_) {
        NSWorkspace::sharedWorkspace().notificationCenter().removeObserver(*activationObserver_);
        activationObserver_.reset();
    }
    releaseOverlayController();
    activePanel_.reset();
    pendingSourceFrameInScreen_.reset();
}

} // namespace Grantly
