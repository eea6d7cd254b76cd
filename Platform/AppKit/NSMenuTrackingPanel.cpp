#include "Platform/AppKit/NSMenuTrackingPanel.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"

#include <algorithm>

NSMenuTrackingPanel::NSMenuTrackingPanel(std::shared_ptr<NSMenu> menu, CGRect frame)
    : NSPanel(frame, NSWindowStyleMaskNonactivatingPanel), menu_(std::move(menu)) {
    setLevel(NSPopUpMenuWindowLevel);
    setHidesOnDeactivate(false);
    setHasShadow(true);
    // The menu's rounded plate is all it shows: its corners leave what lies behind in view.
    setOpaque(false);
    setBackgroundColor(NSColor::clearColor());
    setAnimationBehavior(NSWindowAnimationBehavior::none);
    setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorTransient |
                          NSWindowCollectionBehaviorFullScreenAuxiliary);
}

void NSMenuTrackingPanel::sendEvent(const NSEvent& event) {
    auto point = contentPointForScreenPoint(event.locationOnScreen());
    switch (event.type()) {
    case NSEventTypeMouseMoved:
    case NSEventTypeLeftMouseDragged:
        menu_->setHighlightedItem(menu_->itemAtPoint(point));
        if (content()) {
            content()->windowStateDidChange();
        }
        break;
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
        if (auto item = menu_->itemAtPoint(point)) {
            menu_->chooseItem(item);
        }
        break;
    case NSEventTypeKeyDown:
        handleKey(event.keyCode());
        break;
    default:
        break;
    }
    NSPanel::sendEvent(event);
}

void NSMenuTrackingPanel::handleKey(std::uint16_t keyCode) {
    if (keyCode == NSKeyCode::escape) {
        menu_->cancelTracking();
        return;
    }
    if (keyCode == NSKeyCode::returnKey) {
        if (auto item = menu_->highlightedItem()) {
            menu_->chooseItem(item);
        }
        return;
    }
    if (keyCode != NSKeyCode::upArrow && keyCode != NSKeyCode::downArrow) {
        return;
    }
    std::vector<std::shared_ptr<NSMenuItem>> choosable;
    for (const auto& [item, rect] : menu_->itemRows(menu_->size().width)) {
        if (!item->isSeparatorItem() && item->isEnabled()) {
            choosable.push_back(item);
        }
    }
    if (choosable.empty()) {
        return;
    }
    auto current = std::find(choosable.begin(), choosable.end(), menu_->highlightedItem());
    if (current == choosable.end()) {
        menu_->setHighlightedItem(keyCode == NSKeyCode::downArrow ? choosable.front() : choosable.back());
    } else if (keyCode == NSKeyCode::downArrow) {
        menu_->setHighlightedItem(std::next(current) == choosable.end() ? *current : *std::next(current));
    } else {
        menu_->setHighlightedItem(current == choosable.begin() ? *current : *std::prev(current));
    }
}
