#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Foundation/Notifications/Notification.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class NSMenu;

namespace Deskloom {

class DeskloomUpdateManager;

// Keeps the application an accessory (no Dock icon, no main menu) except while one of its own windows is open:
// the first own window that becomes key brings the Dock icon and the main menu, the last one closing takes them
// away. Main thread only.
class AppMainMenuController : public NSObject, public std::enable_shared_from_this<AppMainMenuController> {
public:
    static constexpr const char* ownWindowPrefix = "Deskloom ";
    static constexpr std::array<const char*, 3> ownWindowIdentifiers{
        "Vantrel Workspace Profiles", "Vantrel Workspace Space Selection", "Vantrel Workspace Window Script Help"};

    // `showSettings`: what "Settings..." does; `updates`: whose check "Check for Updates..." asks for (none: the
    // application's).
    static std::shared_ptr<AppMainMenuController> make(std::function<void()> showSettings,
                                                       std::shared_ptr<DeskloomUpdateManager> updates = nullptr);
    ~AppMainMenuController() override;

    // The Manage Workspaces window, onboarding, the create panels and the like; never a window without an
    // identifier.
    static bool isOwnWindow(const std::string& identifier);

    void windowDidBecomeKey(const Foundation::Notification& notification);
    void windowWillClose(const Foundation::Notification& notification);
    // A new "MainMenu" made the application's main menu, its "Window" submenu the windows menu.
    void buildMainMenu();
    void openSettings();
    void checkForUpdates();

    const std::set<std::shared_ptr<NSWindow>>& enteredWindows() const { return enteredWindows_; }

    struct Private {};
    AppMainMenuController(Private, std::function<void()> showSettings, std::shared_ptr<DeskloomUpdateManager> updates);

private:
    std::set<std::shared_ptr<NSWindow>> enteredWindows_;
    std::vector<Combine::AnyCancellable> subscriptions_;
    std::function<void()> showSettings_;
    std::shared_ptr<DeskloomUpdateManager> updates_;
};

} // namespace Deskloom
