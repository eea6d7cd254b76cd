#pragma once

#include "Platform/Foundation/Notifications/Notification.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <memory>

#include <string>

class NSApplication;

inline const std::string NSApplicationDidFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";
inline const std::string NSApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";

// What the application object asks of and tells its delegate. Every callback runs on the main thread; the defaults
// do nothing (a program that keeps running without windows, and reopens by default).
class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching(const Foundation::Notification& notification) { (void)notification; }
    virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication& sender) {
        (void)sender;
        return false;
    }
    // The program was opened again (its Dock icon clicked, or opened by its identifier while it runs).
    virtual bool applicationShouldHandleReopen(NSApplication& sender, bool hasVisibleWindows) {
        (void)sender;
        (void)hasVisibleWindows;
        return true;
    }
    virtual void applicationWillTerminate(const Foundation::Notification& notification) { (void)notification; }
};

// MARK: The application's delegate and life (NSApplication+Delegate.cpp). Main thread only.

// Held weakly, as AppKit holds it: the program keeps its delegate alive.
std::shared_ptr<NSApplicationDelegate> NSApplicationGetDelegate();
void NSApplicationSetDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate);
// The event loop's start: tells the delegate (and the notification centre) that launching has finished, once.
void NSApplicationFinishLaunching();
bool NSApplicationIsFinishedLaunching();
// The program is opened again while it runs: asks the delegate, with whether any of its windows is visible.
void NSApplicationReopen();
// What `terminate:` does before the program ends: tells the delegate (and the notification centre) once.
void NSApplicationWillTerminate();
bool NSApplicationIsTerminating();
// The application as a target of actions ("terminate:", as menu items send it); never released.
std::shared_ptr<NSObject> NSApplicationSharedObject();
