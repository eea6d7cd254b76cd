#pragma once

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Posted to the default centre, on the main thread, when the application's effective appearance may have changed
// (the program chose another one, or the system's setting changed): what observing `effectiveAppearance` tells on
// the Mac. The windows' contents take it from there.
inline const std::string NSApplicationEffectiveAppearanceDidChangeNotification =
    "NSApplicationEffectiveAppearanceDidChangeNotification";

// The application object of this program: its main menu, and its appearance (the one the program sets for
// itself, else the system's: the machine's light or dark setting).
class NSApplication : public NSObject {
public:
    static NSApplication& shared();

    // Null unless the program chose one.
    std::shared_ptr<NSAppearance> appearance() const;
    // Main thread: the change is posted at once.
    void setAppearance(std::shared_ptr<NSAppearance> appearance);
    // The chosen appearance, else the system's.
    std::shared_ptr<NSAppearance> effectiveAppearance() const;

    // Chooses the simulated Mac's system-wide light or dark setting, as a person does in System Settings (null and
    // every light appearance choose light). The program hears of it as of any change of the system's setting.
    static void setSystemAppearance(std::shared_ptr<NSAppearance> appearance);

private:
    NSApplication() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<NSAppearance> appearance_;

public:
    // The application's main menu; none until set.
    std::shared_ptr<NSMenu> mainMenu() const;
    void setMainMenu(std::shared_ptr<NSMenu> menu);

private:
    std::shared_ptr<NSMenu> mainMenu_;

public:
    // MARK: Activation, windows and the responder chain (NSApplication+Windows.cpp). Main thread only.

    // Whether this program is the machine's front application.
    bool isActive() const;
    // Brings this program to the front (`activate`, `activateIgnoringOtherApps:`).
    void activate();
    void activateIgnoringOtherApps(bool ignoring);
    // Hides this program's windows (the machine hides the application).
    void hide();
    void unhide();

    // Regular programs have a Dock icon and show their main menu in the menu bar while in front.
    NSApplicationActivationPolicy activationPolicy() const;
    bool setActivationPolicy(NSApplicationActivationPolicy policy);

    // The key window takes typing; the main window is the one the user works in.
    std::shared_ptr<class NSWindow> keyWindow() const;
    std::shared_ptr<class NSWindow> mainWindow() const;
    // This program's windows, front to back.
    std::vector<std::shared_ptr<class NSWindow>> windows() const;
    // Its titled windows, listed by title in the order they were made (the Window menu's list).
    std::shared_ptr<NSMenu> windowsMenu() const;
    void setWindowsMenu(std::shared_ptr<NSMenu> menu);

    // Sends an action to a target, or with none to the first responder chain: the key window's content and
    // window, then the main window's. False when no one performed it.
    bool sendAction(const std::string& selectorName, const std::shared_ptr<NSObject>& target = nullptr);
    // A key equivalent of the main menu: the matching enabled item's action. True when one matched.
    bool performKeyEquivalent(const NSEvent& event);
    // An event sent to this program: key equivalents, then the key window; pointer events to their window.
    void sendEvent(const std::shared_ptr<NSEvent>& event);

    // The event being handled now (null outside event handling).
    std::shared_ptr<NSEvent> currentEvent() const { return currentEvent_; }

    // Takes what the machine changed of the application (activation) and posts what follows.
    void synchronizeWithMachine();

private:
    friend class NSWindow;
    void setKeyWindow(const std::shared_ptr<class NSWindow>& window);
    void setMainWindow(const std::shared_ptr<class NSWindow>& window);

    std::weak_ptr<class NSWindow> keyWindow_;
    std::weak_ptr<class NSWindow> mainWindow_;
    std::shared_ptr<NSMenu> windowsMenu_;
    std::optional<bool> wasActive_;
    // The machine `wasActive_` was read from: another machine starts afresh.
    std::weak_ptr<void> activeStateMachine_;
    std::shared_ptr<NSEvent> currentEvent_;

public:
    // Key-value coding of the application's private values: "contextID" is its window-server connection (a 32-bit
    // integer); any other key answers nothing.
    std::any valueForKey(const std::string& key) const;
};
