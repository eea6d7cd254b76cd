#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

namespace {

struct ApplicationLife {
    std::weak_ptr<NSApplicationDelegate> delegate;
    bool finishedLaunching = false;
    bool terminating = false;
};

ApplicationLife& applicationLife() {
    static ApplicationLife life;
    return life;
}

Foundation::Notification applicationNotification(const std::string& name) {
    Foundation::Notification notification;
    notification.name = name;
    notification.object = &NSApplication::shared();
    return notification;
}

} // namespace

std::shared_ptr<NSApplicationDelegate> NSApplicationGetDelegate() { return applicationLife().delegate.lock(); }

void NSApplicationSetDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate) {
    applicationLife().delegate = delegate;
}

void NSApplicationFinishLaunching() {
    auto& life = applicationLife();
    if (life.finishedLaunching) {
        return;
    }
    life.finishedLaunching = true;
    auto notification = applicationNotification(NSApplicationDidFinishLaunchingNotification);
    if (auto delegate = life.delegate.lock()) {
        delegate->applicationDidFinishLaunching(notification);
    }
    Foundation::NotificationCenter::defaultCenter().post(notification);
}

bool NSApplicationIsFinishedLaunching() { return applicationLife().finishedLaunching; }

void NSApplicationReopen() {
    auto& life = applicationLife();
    auto delegate = life.delegate.lock();
    if (!delegate || life.terminating) {
        return;
    }
    bool hasVisibleWindows = false;
    for (const auto& window : NSApplication::shared().windows()) {
        hasVisibleWindows = hasVisibleWindows || (window->isVisible() && !window->isClosed());
    }
    delegate->applicationShouldHandleReopen(NSApplication::shared(), hasVisibleWindows);
}

void NSApplicationWillTerminate() {
    auto& life = applicationLife();
    if (life.terminating) {
        return;
    }
    life.terminating = true;
    auto notification = applicationNotification(NSApplicationWillTerminateNotification);
    if (auto delegate = life.delegate.lock()) {
        delegate->applicationWillTerminate(notification);
    }
    Foundation::NotificationCenter::defaultCenter().post(notification);
}

bool NSApplicationIsTerminating() { return applicationLife().terminating; }

std::shared_ptr<NSObject> NSApplicationSharedObject() {
    static const std::shared_ptr<NSObject> object = [] {
        NSTargetAction::addMethod<NSApplication>(
            sel_registerName("terminate:"),
            [](NSApplication&, const std::shared_ptr<NSObject>& sender) { NSApplicationTerminate(sender); });
        return std::shared_ptr<NSObject>(&NSApplication::shared(), [](NSObject*) {});
    }();
    return object;
}
