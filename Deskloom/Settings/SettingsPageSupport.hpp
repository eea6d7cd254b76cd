#pragma once

#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSView;

namespace Deskloom {

// Calls back on the application's did-become-active and did-resign-active notifications for as long as it
// lives. Main thread only.
class SettingsActivationObserver {
public:
    SettingsActivationObserver(std::function<void()> didBecomeActive, std::function<void()> didResignActive = {});
    ~SettingsActivationObserver();
    SettingsActivationObserver(const SettingsActivationObserver&) = delete;
    SettingsActivationObserver& operator=(const SettingsActivationObserver&) = delete;

private:
    std::vector<Foundation::NotificationCenter::ObserverToken> tokens_;
};

// A page's alert: buttons in order, the first the default. Shown as a sheet of the view's window (on its own when
// the view is in none); answers the title of the button pressed, or nothing when it was dismissed otherwise.
Concurrency::Task<std::optional<std::string>> presentSettingsAlert(NSView& view, std::string title,
                                                                   std::string message,
                                                                   std::vector<std::string> buttons);

} // namespace Deskloom
