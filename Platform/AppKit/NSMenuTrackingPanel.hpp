#pragma once

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSWindow.hpp"

#include <memory>

// An open menu on the machine: a non-activating panel at the pop-up menu level that takes the keys while open.
// The pointer highlights the item under it and a click chooses it; Up, Down and Return do the same from the
// keyboard; Escape dismisses the menu (the presenter also dismisses it on a press anywhere else). Views draw it
// from its menu.
class NSMenuTrackingPanel final : public NSPanel {
public:
    NSMenuTrackingPanel(std::shared_ptr<NSMenu> menu, CGRect frame);

    const std::shared_ptr<NSMenu>& menu() const { return menu_; }
    bool canBecomeKeyWindow() const override { return true; }
    void sendEvent(const NSEvent& event) override;

private:
    void handleKey(std::uint16_t keyCode);

    std::shared_ptr<NSMenu> menu_;
};
