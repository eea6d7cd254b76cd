#pragma once

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <memory>
#include <mutex>

// The application object of this program: its main menu, and its appearance (the one the program sets for
// itself, else the system's, light unless changed for the machine).
class NSApplication : public NSObject {
public:
    static NSApplication& shared();

    // Null unless the program chose one.
    std::shared_ptr<NSAppearance> appearance() const;
    void setAppearance(std::shared_ptr<NSAppearance> appearance);
    // The chosen appearance, else the system's.
    std::shared_ptr<NSAppearance> effectiveAppearance() const;

    // The system-wide light or dark setting the simulated Mac runs with (aqua at start).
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
};
