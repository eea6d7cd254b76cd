#pragma once

#include "Grantly/Assistant/GrantlyHostApp.hpp"
#include "Grantly/Assistant/GrantlyPanel.hpp"
#include "Grantly/Views/OverlayWindowController.hpp"

#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/RunLoop.hpp"

#include <memory>
#include <optional>

namespace Grantly {

// Helps the user grant a permission that no prompt can ask for: opens the privacy pane of System Settings and,
// while System Settings is in front, keeps the card below its largest window. Once a second it checks whether the
// permission was granted and then ends; the card's back button ends it too. Main thread only.
class GrantlyAssistant : public std::enable_shared_from_this<GrantlyAssistant> {
public:
    static constexpr double trackingInterval = 0.15;
    static constexpr double permissionCheckInterval = 1;

    // The one assistant, made on first use.
    static std::shared_ptr<GrantlyAssistant> shared();
    static std::shared_ptr<GrantlyAssistant> make() { return std::shared_ptr<GrantlyAssistant>(new GrantlyAssistant()); }
    ~GrantlyAssistant();
    GrantlyAssistant(const GrantlyAssistant&) = delete;
    GrantlyAssistant& operator=(const GrantlyAssistant&) = delete;

    // Opens the pane and starts following System Settings; the card's first showing flies in from
    // `sourceFrameInScreen` when one is given. A presentation under way is ended first, its card closed.
    void present(GrantlyPanel panel, const GrantlyHostApp& hostApp, std::optional<CGRect> sourceFrameInScreen);
    // Ends the presentation: timers stopped, observer removed, card closed.
    void dismiss();

    // What tests look at.
    const std::shared_ptr<OverlayWindowController>& overlayController() const { return overlayController_; }
    std::optional<GrantlyPanel> activePanel() const { return activePanel_; }
    bool didPresentCurrentOverlay() const { return didPresentCurrentOverlay_; }
    bool isTracking() const { return trackingTimer_ != nullptr; }
    bool isPollingPermission() const { return permissionCheckTimer_ != nullptr; }
    bool isObservingActivation() const { return activationObserver_.has_value(); }

private:
    GrantlyAssistant() = default;

    void startTracking();
    // The 0.15 s tick runs only while System Settings is in front; an activation starts it again.
    void startTrackingTimerIfSettingsInFront();
    void stopTrackingTimer();
    void startPermissionPolling(GrantlyPanel panel);
    void updateOverlay();
    // Closes the card and lets the controller go once the current event is over (its view may be handling it).
    void releaseOverlayController();

    std::shared_ptr<OverlayWindowController> overlayController_;
    std::shared_ptr<Foundation::RunLoopTimer> trackingTimer_;
    std::shared_ptr<Foundation::RunLoopTimer> permissionCheckTimer_;
    std::optional<Foundation::NotificationCenter::ObserverToken> activationObserver_;
    std::optional<GrantlyPanel> activePanel_;
    std::optional<CGRect> pendingSourceFrameInScreen_;
    bool didPresentCurrentOverlay_ = false;
};

} // namespace Grantly
