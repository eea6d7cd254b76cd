#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowResponding.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <cmath>

namespace {

bool isPointerDown(NSEventType type) {
    return type == NSEventTypeLeftMouseDown || type == NSEventTypeRightMouseDown || type == NSEventTypeOtherMouseDown;
}

} // namespace

// MARK: - Events

void NSWindow::sendEvent(const NSEvent& event) {
    auto type = event.type();
    CGPoint screenPoint = event.locationOnScreen();
    CGPoint windowPoint = convertPointFromScreen(screenPoint);
    if (isPointerDown(type)) {
        // A click activates the application (not through a non-activating panel) and makes the window key.
        if (!(styleMask_ & NSWindowStyleMaskNonactivatingPanel) && !NSApplication::shared().isActive()) {
            NSApplication::shared().activate();
        }
        if (canBecomeKeyWindow()) {
            makeKeyWindow();
        }
    }
    if (type == NSEventTypeLeftMouseDown || type == NSEventTypeLeftMouseDragged || type == NSEventTypeLeftMouseUp) {
        if (handleTitleBarEvent(event, windowPoint)) {
            return;
        }
    }
    bool taken = content_ && content_->handleEvent(event, contentPointForScreenPoint(screenPoint));
    if (type == NSEventTypeLeftMouseDown && !taken && movableByBackground_ && movable_) {
        dragAnchor_ = windowPoint;
    }
    if (taken || type != NSEventTypeKeyDown) {
        return;
    }
    auto flags = event.modifierFlags() & NSEventModifierFlagDeviceIndependentFlagsMask;
    if (event.keyCode() == NSKeyCode::escape ||
        (event.keyCode() == NSKeyCode::period && flags == NSEventModifierFlagCommand)) {
        cancelOperation();
    }
}

bool NSWindow::handleTitleBarEvent(const NSEvent& event, CGPoint windowPoint) {
    auto type = event.type();
    if (type == NSEventTypeLeftMouseDragged && dragAnchor_) {
        auto screenPoint = event.locationOnScreen();
        setFrameOrigin(CGPointMake(screenPoint.x - dragAnchor_->x, screenPoint.y - dragAnchor_->y));
        return true;
    }
    if (type == NSEventTypeLeftMouseUp && dragAnchor_) {
        dragAnchor_.reset();
        return true;
    }
    // A sheet has no title bar to press or drag.
    if (type != NSEventTypeLeftMouseDown || !(styleMask_ & NSWindowStyleMaskTitled) || isSheet()) {
        return false;
    }
    bool inTitleBar = windowPoint.y >= frame_.size.height - NSWindowTitleBarHeight;
    if (!inTitleBar) {
        return false;
    }
    for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
        auto button = standardWindowButton(kind);
        if (button && !button->isHidden() && CGRectContainsPoint(button->frame(), windowPoint)) {
            button->performClick();
            return true;
        }
    }
    // Content that extends under the title bar takes its own clicks there.
    if (styleMask_ & NSWindowStyleMaskFullSizeContentView) {
        return false;
    }
    if (movable_) {
        dragAnchor_ = windowPoint;
    }
    return true;
}

void NSWindow::cancelOperation() {}

bool NSWindow::makeFirstResponder(std::nullptr_t) { return !content_ || content_->resignFirstResponder(); }

bool NSWindow::tryToPerform(const std::string& selectorName) {
    if (content_ && content_->performResponderAction(selectorName)) {
        return true;
    }
    if (auto* responding = dynamic_cast<NSWindowResponding*>(this);
        responding && responding->performWindowAction(selectorName)) {
        return true;
    }
    if (selectorName == "performClose:") {
        performClose();
        return true;
    }
    if (selectorName == "performMiniaturize:") {
        if (!(styleMask_ & NSWindowStyleMaskMiniaturizable)) {
            return false;
        }
        miniaturize();
        return true;
    }
    if (selectorName == "performZoom:") {
        if (auto zoom = standardWindowButton(NSWindowButton::zoomButton); zoom && zoom->isEnabled()) {
            zoom->performClick();
            return true;
        }
        return false;
    }
    if (selectorName == "cancelOperation:") {
        cancelOperation();
        return true;
    }
    return false;
}

// MARK: - Child windows

void NSWindow::addChildWindow(const std::shared_ptr<NSWindow>& child, NSWindowOrderingMode ordered) {
    if (!child || child.get() == this) {
        return;
    }
    if (auto previous = child->parentWindow()) {
        previous->removeChildWindow(child);
    }
    children_.push_back(child);
    child->parent_ = weak_from_this();
    auto machine = this->machine();
    if (!machine) {
        return;
    }
    auto number = static_cast<Simulator::WindowID>(child->windowNumber());
    if (machine->window(number)) {
        machine->setWindowParent(number, static_cast<Simulator::WindowID>(windowNumber_));
    }
    if (ordered != NSWindowOut && isVisible()) {
        child->orderFront();
        if (ordered == NSWindowBelow) {
            machine->bringWindowToFront(static_cast<Simulator::WindowID>(windowNumber_));
        }
    }
}

void NSWindow::removeChildWindow(const std::shared_ptr<NSWindow>& child) {
    if (!child) {
        return;
    }
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [&](const std::weak_ptr<NSWindow>& entry) {
                                       auto held = entry.lock();
                                       return !held || held == child;
                                   }),
                    children_.end());
    if (child->parent_.lock().get() == this) {
        child->parent_.reset();
        auto machine = this->machine();
        auto number = static_cast<Simulator::WindowID>(child->windowNumber());
        if (machine && machine->window(number)) {
            machine->setWindowParent(number, 0);
        }
    }
}

std::vector<std::shared_ptr<NSWindow>> NSWindow::childWindows() const {
    std::vector<std::shared_ptr<NSWindow>> result;
    for (const auto& entry : children_) {
        if (auto child = entry.lock()) {
            result.push_back(child);
        }
    }
    return result;
}

// MARK: - Sheets

bool NSWindow::beginSheet(const std::shared_ptr<NSWindow>& sheet,
                          std::function<void(NSModalResponse)> completionHandler) {
    if (!sheet || sheet.get() == this || attachedSheet() || sheet->isSheet()) {
        if (completionHandler) {
            completionHandler(NSModalResponseAbort);
        }
        return false;
    }
    attachedSheet_ = sheet;
    sheet->sheetParent_ = weak_from_this();
    sheet->sheetCompletion_ = std::move(completionHandler);
    post(NSWindowWillBeginSheetNotification);
    sheet->setLevel(level_);
    hangSheet(*sheet);
    sheet->orderFront();
    sheet->makeKeyWindow();
    return true;
}

// Below the title bar and toolbar, whether or not the content extends under them, centred across the window.
void NSWindow::hangSheet(NSWindow& sheet) {
    auto layout = contentLayoutRect();
    auto size = sheet.frame().size;
    sheet.setFrameOrigin(CGPointMake(std::round(frame_.origin.x + CGRectGetMidX(layout) - size.width / 2),
                                     frame_.origin.y + CGRectGetMaxY(layout) - size.height));
}

void NSWindow::endSheet(const std::shared_ptr<NSWindow>& sheet, NSModalResponse returnCode) {
    if (!sheet || attachedSheet() != sheet) {
        return;
    }
    attachedSheet_.reset();
    sheet->sheetParent_.reset();
    auto completion = std::exchange(sheet->sheetCompletion_, nullptr);
    sheet->orderOut();
    post(NSWindowDidEndSheetNotification);
    if (isVisible() && canBecomeKeyWindow()) {
        makeKeyWindow();
    }
    if (completion) {
        completion(returnCode);
    }
}
