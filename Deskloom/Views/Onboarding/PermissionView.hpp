#pragma once

#include "Deskloom/Views/Onboarding/OnboardingPermissions.hpp"
#include "Deskloom/Views/Onboarding/PermissionCard.hpp"

#include "Platform/AppKit/Views/NSView.hpp"

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QPushButton;

namespace Deskloom {

// The onboarding window's content: a welcome header, a card per permission, "Launch at login" and "Get Started".
// While it is in a window it refreshes the permission model, then once a second after each refresh.
class PermissionView final : public NSView {
public:
    PermissionView(std::shared_ptr<OnboardingPermissions> manager, std::function<void()> onComplete, bool startAtLogin,
                   QWidget* parent = nullptr);
    ~PermissionView() override;

    // "Get Started" is enabled only with both permissions and no automation request running.
    static bool getStartedEnabled(bool accessibilityGranted, bool automationGranted, bool isRequestingAutomation);

    PermissionCard* accessibilityCard() const { return accessibilityCard_; }
    PermissionCard* automationCard() const { return automationCard_; }
    QCheckBox* launchAtLoginBox() const { return launchAtLogin_; }
    QPushButton* getStartedButton() const { return getStarted_; }
    bool startAtLogin() const;
    bool isPolling() const { return polling_.has_value(); }

    // Sets the login-item registration to the box, then runs `onComplete`.
    void getStarted();

    void viewDidMoveToWindow() override;
    // Polling ends for good when the window closes.
    void stopPolling();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void reload();
    void startPolling();

    std::shared_ptr<OnboardingPermissions> manager_;
    std::function<void()> onComplete_;
    Combine::AnyCancellable observation_;
    std::optional<Concurrency::TaskHandle<void>> polling_;
    bool pollingEnded_ = false;
    PermissionCard* accessibilityCard_ = nullptr;
    PermissionCard* automationCard_ = nullptr;
    QCheckBox* launchAtLogin_ = nullptr;
    QPushButton* getStarted_ = nullptr;
};

} // namespace Deskloom
