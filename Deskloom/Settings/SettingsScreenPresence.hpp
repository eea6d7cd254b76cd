#pragma once

#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class NSView;
class NSWindow;

namespace Deskloom {

// Tells a settings view when it comes on screen and when it leaves it. On screen: shown in a window of ours
// that is not closed, and not hidden within it. The window closing, the view being hidden or taken out of its
// window, and the view's end (`leave` from its destructor) count as leaving. It hears the view being shown and
// hidden itself; the view tells it of window moves. Main thread only.
class SettingsScreenPresence final : public QObject {
public:
    SettingsScreenPresence(NSView& view, std::function<void()> onAppear, std::function<void()> onDisappear);
    ~SettingsScreenPresence() override;
    SettingsScreenPresence(const SettingsScreenPresence&) = delete;
    SettingsScreenPresence& operator=(const SettingsScreenPresence&) = delete;

    // The view moved between windows, or was shown or hidden.
    void reevaluate();
    // The view goes away: leaves the screen when it was on it.
    void leave();
    bool isOnScreen() const { return onScreen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setOnScreen(bool onScreen);
    void observeClosing(const std::shared_ptr<NSWindow>& window);

    NSView& view_;
    std::function<void()> onAppear_;
    std::function<void()> onDisappear_;
    bool onScreen_ = false;
    std::weak_ptr<NSWindow> observedWindow_;
    std::optional<Foundation::NotificationCenter::ObserverToken> closeObserver_;
};

} // namespace Deskloom
