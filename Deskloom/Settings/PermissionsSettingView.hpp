#pragma once

#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Settings/SettingsPageSupport.hpp"
#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace Deskloom {

// The "Permissions" settings page: Accessibility and Automation, each "Granted" or a button that asks for it. It
// never polls: the model is refreshed when the page comes on screen and each time the application becomes active
// while it is on screen (the user coming back from System Settings). Main thread only.
class PermissionsSettingView final : public NSView {
public:
    explicit PermissionsSettingView(std::shared_ptr<PermissionManager> permissionManager, QWidget* parent = nullptr);
    ~PermissionsSettingView() override;

    // MARK: Widgets (for tests)
    QWidget* accessibilityGrantedLabel() const { return accessibilityGranted_; }
    QPushButton* accessibilityButton() const { return accessibilityButton_; }
    QWidget* automationGrantedLabel() const { return automationGranted_; }
    QPushButton* automationButton() const { return automationButton_; }

    void viewDidMoveToWindow() override;

private:
    void update();
    void startRefresh();
    void appeared();
    void disappeared();

    std::shared_ptr<PermissionManager> permissionManager_;
    QWidget* accessibilityGranted_ = nullptr;
    QPushButton* accessibilityButton_ = nullptr;
    QWidget* automationGranted_ = nullptr;
    QPushButton* automationButton_ = nullptr;
    std::vector<Combine::AnyCancellable> observations_;
    std::optional<SettingsActivationObserver> activation_;
    std::vector<Concurrency::TaskHandle<void>> tasks_;
    SettingsScreenPresence presence_;
};

} // namespace Deskloom
