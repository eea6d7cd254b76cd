#include "Deskloom/Settings/SettingsPageSupport.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

namespace Deskloom {

SettingsActivationObserver::SettingsActivationObserver(std::function<void()> didBecomeActive,
                                                       std::function<void()> didResignActive) {
    auto& center = Foundation::NotificationCenter::defaultCenter();
    if (didBecomeActive) {
        tokens_.push_back(center.addObserver(NSApplicationDidBecomeActiveNotification, nullptr,
                                             [action = std::move(didBecomeActive)](const Foundation::Notification&) {
                                                 action();
                                             }));
    }
    if (didResignActive) {
        tokens_.push_back(center.addObserver(NSApplicationDidResignActiveNotification, nullptr,
                                             [action = std::move(didResignActive)](const Foundation::Notification&) {
                                                 action();
                                             }));
    }
}

SettingsActivationObserver::~SettingsActivationObserver() {
    for (const auto& token : tokens_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

Concurrency::Task<std::optional<std::string>> presentSettingsAlert(NSView& view, std::string title,
                                                                   std::string message,
                                                                   std::vector<std::string> buttons) {
    auto alert = NSAlert::make();
    alert->setMessageText(std::move(title));
    alert->setInformativeText(std::move(message));
    for (const auto& button : buttons) {
        alert->addButtonWithTitle(button);
    }
    auto window = view.nsWindow();
    auto response = co_await alert->beginSheetModalForWindow(window);
    auto index = response - NSAlertFirstButtonReturn;
    if (index < 0 || index >= static_cast<NSModalResponse>(buttons.size())) {
        co_return std::nullopt;
    }
    co_return buttons[static_cast<std::size_t>(index)];
}

} // namespace Deskloom
