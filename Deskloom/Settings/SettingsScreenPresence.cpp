#include "Deskloom/Settings/SettingsScreenPresence.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <QEvent>

namespace Deskloom {

SettingsScreenPresence::SettingsScreenPresence(NSView& view, std::function<void()> onAppear,
                                               std::function<void()> onDisappear)
    : view_(view), onAppear_(std::move(onAppear)), onDisappear_(std::move(onDisappear)) {
    view_.installEventFilter(this);
}

bool SettingsScreenPresence::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &view_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        reevaluate();
    }
    return false;
}

SettingsScreenPresence::~SettingsScreenPresence() {
    if (closeObserver_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*closeObserver_);
    }
}

void SettingsScreenPresence::reevaluate() {
    auto window = view_.nsWindow();
    observeClosing(window);
    bool shown = window && !window->isClosed() && !view_.isHidden() &&
                 (view_.parentWidget() == nullptr || view_.isVisibleTo(view_.window()));
    setOnScreen(shown);
}

void SettingsScreenPresence::leave() {
    observeClosing(nullptr);
    setOnScreen(false);
}

void SettingsScreenPresence::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_) {
        return;
    }
    onScreen_ = onScreen;
    if (onScreen ? onAppear_ : onDisappear_) {
        (onScreen ? onAppear_ : onDisappear_)();
    }
}

void SettingsScreenPresence::observeClosing(const std::shared_ptr<NSWindow>& window) {
    if (observedWindow_.lock() == window && (closeObserver_.has_value() == (window != nullptr))) {
        return;
    }
    auto& center = Foundation::NotificationCenter::defaultCenter();
    if (closeObserver_) {
        center.removeObserver(*closeObserver_);
        closeObserver_.reset();
    }
    observedWindow_ = window;
    if (window) {
        closeObserver_ = center.addObserver(NSWindowWillCloseNotification, window.get(),
                                            [this](const Foundation::Notification&) { setOnScreen(false); });
    }
}

} // namespace Deskloom
