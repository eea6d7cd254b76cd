#include "Platform/AppKit/NSWindow.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindowRegistry.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The title bar's buttons: 12-point circles 8 points from the left, 20 apart, centred in the title bar (each
// takes clicks a point around its circle), where the machine puts them too.
constexpr double standardButtonSize = 14;
constexpr double standardButtonInset = 7;
constexpr double standardButtonSpacing = 20;

bool isTitledStyle(NSWindowStyleMask mask) { return (mask & NSWindowStyleMaskTitled) != 0; }

// What a title-bar button does needs this in the style mask; without it the button shows, disabled.
NSWindowStyleMask capabilityOf(NSWindowButton button) {
    switch (button) {
    case NSWindowButton::closeButton:
        return NSWindowStyleMaskClosable;
    case NSWindowButton::miniaturizeButton:
        return NSWindowStyleMaskMiniaturizable;
    case NSWindowButton::zoomButton:
        return NSWindowStyleMaskResizable;
    }
    return 0;
}

// The title bar's band of a frame: it takes space from the content unless the content extends under it.
double titleBarInset(NSWindowStyleMask mask) {
    return isTitledStyle(mask) && !(mask & NSWindowStyleMaskFullSizeContentView) ? NSWindowTitleBarHeight : 0;
}

// The screen a frame lies most on; the main screen when it lies on none.
std::shared_ptr<NSScreen> screenHolding(CGRect frame) {
    std::shared_ptr<NSScreen> best;
    double bestArea = 0;
    for (const auto& screen : NSScreen::screens()) {
        auto overlap = CGRectIntersection(screen->frame(), frame);
        double area = CGRectIsNull(overlap) ? 0 : overlap.size.width * overlap.size.height;
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : NSScreen::mainScreen();
}

} // namespace

// MARK: - Creation

NSWindow::NSWindow(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType, bool)
    : styleMask_(styleMask), backgroundColor_(NSColor::windowBackgroundColor()) {
    auto machine = Simulator::Machine::current();
    machine_ = machine;
    frame_ = frameRectForContentRect(contentRect);
    Simulator::WindowSpec spec;
    spec.bounds = machine->windowServerRect(frame_);
    spec.orderedIn = false;
    spec.level = static_cast<CGWindowLevel>(level_);
    windowNumber_ = machine->createWindow(machine->hostPID(), spec);
    pushButtonsToMachine();
    NSWindowRegistry::shared().add(this, machine);
}

NSWindow::~NSWindow() {
    NSWindowRegistry::shared().remove(this);
    if (auto machine = machine_.lock()) {
        auto number = static_cast<Simulator::WindowID>(windowNumber_);
        if (machine->window(number)) {
            if (machine->keyFocusWindow() == number) {
                machine->setKeyFocusWindow(std::nullopt);
            }
            machine->closeWindow(number);
        }
    }
}

std::shared_ptr<NSWindow> NSWindow::windowWithWindowNumber(std::int64_t windowNumber) {
    return NSWindowRegistry::shared().window(windowNumber);
}

std::vector<std::shared_ptr<NSWindow>> NSWindow::allWindows() { return NSWindowRegistry::shared().windows(); }

// MARK: - Settings

void NSWindow::setTitle(std::string title) {
    title_ = std::move(title);
    if (auto machine = this->machine(); machine && !closed_) {
        machine->setWindowTitle(static_cast<Simulator::WindowID>(windowNumber_), title_);
    }
    contentStateChanged();
}

void NSWindow::setStyleMask(NSWindowStyleMask mask) {
    // The content keeps its rectangle; the frame follows the title bar.
    auto content = contentRectForFrameRect(frame_);
    styleMask_ = mask;
    for (auto& button : buttons_) {
        button.reset();
    }
    pushButtonsToMachine();
    applyFrame(frameRectForContentRect(content), false);
    contentStateChanged();
}

void NSWindow::setLevel(NSWindowLevel level) {
    level_ = level;
    pushSettingsToMachine();
}

void NSWindow::setCollectionBehavior(NSWindowCollectionBehavior behavior) {
    collectionBehavior_ = behavior;
    pushSettingsToMachine();
}

void NSWindow::setAlphaValue(double alpha) {
    alphaValue_ = std::clamp(alpha, 0.0, 1.0);
    pushSettingsToMachine();
    contentStateChanged();
}

void NSWindow::setOpaque(bool opaque) {
    opaque_ = opaque;
    contentStateChanged();
}

void NSWindow::setBackgroundColor(NSColor color) {
    backgroundColor_ = std::move(color);
    usesDefaultBackground_ = false;
    contentStateChanged();
}

void NSWindow::setIgnoresMouseEvents(bool ignores) {
    ignoresMouseEvents_ = ignores;
    pushSettingsToMachine();
}

void NSWindow::setTitleVisibility(NSWindowTitleVisibility visibility) {
    titleVisibility_ = visibility;
    contentStateChanged();
}

void NSWindow::setTitlebarAppearsTransparent(bool transparent) {
    titlebarTransparent_ = transparent;
    contentStateChanged();
}

void NSWindow::setAppearance(std::shared_ptr<NSAppearance> appearance) {
    appearance_ = std::move(appearance);
    contentStateChanged();
}

std::shared_ptr<NSAppearance> NSWindow::effectiveAppearance() const {
    return appearance_ ? appearance_ : NSApplication::shared().effectiveAppearance();
}

void NSWindow::pushSettingsToMachine() {
    auto machine = this->machine();
    if (!machine || closed_) {
        return;
    }
    auto number = static_cast<Simulator::WindowID>(windowNumber_);
    if (!machine->window(number)) {
        return;
    }
    machine->setWindowLevel(number, static_cast<CGWindowLevel>(level_));
    machine->setWindowAlpha(number, alphaValue_);
    machine->setWindowIgnoresMouseEvents(number, ignoresMouseEvents_);
    machine->setWindowCollectionBehavior(number, collectionBehavior_);
    if (!(collectionBehavior_ & NSWindowCollectionBehaviorCanJoinAllSpaces)) {
        auto window = machine->window(number);
        if (window && window->onAllSpaces && everOrderedIn_) {
            machine->setWindowOnAllSpaces(number, false);
        }
    }
}

void NSWindow::pushButtonsToMachine() {
    auto machine = this->machine();
    if (!machine) {
        return;
    }
    auto number = static_cast<Simulator::WindowID>(windowNumber_);
    if (!machine->window(number)) {
        return;
    }
    // Every button of a titled window shows unless hidden; Accessibility reads them enabled only when all are.
    auto shown = [&](NSWindowButton kind) {
        auto& button = buttons_[static_cast<int>(kind)];
        return isTitledStyle(styleMask_) && !(button && button->isHidden());
    };
    Simulator::WindowAccessibility facts;
    facts.subrole = isTitledStyle(styleMask_) ? "AXStandardWindow" : "AXUnknown";
    facts.hasCloseButton = shown(NSWindowButton::closeButton);
    facts.hasMinimizeButton = shown(NSWindowButton::miniaturizeButton);
    facts.hasFullScreenButton = false;
    facts.sizeSettable = (styleMask_ & NSWindowStyleMaskResizable) != 0;
    bool allEnabled = true;
    for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
        const auto& button = buttons_[static_cast<int>(kind)];
        allEnabled = allEnabled && (button ? button->isEnabled() : (styleMask_ & capabilityOf(kind)) != 0);
    }
    facts.buttonsEnabled = allEnabled;
    machine->setWindowAccessibility(number, facts);
}

// MARK: - Frame

void NSWindow::applyFrame(CGRect frame, bool notify, double animationDuration) {
    frame = CGRectStandardize(frame);
    if (minSize_.width > 0 || minSize_.height > 0) {
        frame.size.width = std::max(frame.size.width, minSize_.width);
        frame.size.height = std::max(frame.size.height, minSize_.height);
    }
    if (maxSize_.width > 0 && maxSize_.height > 0) {
        frame.size.width = std::min(frame.size.width, maxSize_.width);
        frame.size.height = std::min(frame.size.height, maxSize_.height);
    }
    auto before = frame_;
    frame_ = frame;
    auto machine = this->machine();
    if (machine && !closed_) {
        auto number = static_cast<Simulator::WindowID>(windowNumber_);
        if (!machine->window(number)) {
        } else if (animationDuration > 0) {
            machine->animateWindowBounds(number, machine->windowServerRect(frame_),
                                         Concurrency::seconds(animationDuration));
        } else {
            machine->setWindowBounds(number, machine->windowServerRect(frame_));
        }
    }
    double dx = frame_.origin.x - before.origin.x;
    double dy = frame_.origin.y - before.origin.y;
    if (dx != 0 || dy != 0) {
        for (const auto& weakChild : children_) {
            if (auto child = weakChild.lock()) {
                auto childFrame = child->frame();
                child->applyFrame(CGRectOffset(childFrame, dx, dy), notify, animationDuration);
            }
        }
        if (auto sheet = attachedSheet()) {
            sheet->applyFrame(CGRectOffset(sheet->frame(), dx, dy), notify, animationDuration);
        }
    }
    bool resized = before.size.width != frame_.size.width || before.size.height != frame_.size.height;
    if (resized && content_) {
        content_->setContentSize(contentRectForFrameRect(frame_).size);
    }
    if (auto sheet = attachedSheet(); sheet && resized) {
        hangSheet(*sheet);
    }
    if ((dx != 0 || dy != 0) && content_) {
        // The content's Accessibility elements give screen positions: a move alone changes them too.
        content_->windowStateDidChange();
    }
    if (notify) {
        if (dx != 0 || dy != 0) {
            post(NSWindowDidMoveNotification);
        }
        if (resized) {
            post(NSWindowDidResizeNotification);
        }
    }
    auto display = currentDisplay();
    if (notify && display != display_ && display_) {
        display_ = display;
        post(NSWindowDidChangeScreenNotification);
    } else {
        display_ = display;
    }
    contentStateChanged();
}

void NSWindow::setFrame(CGRect frame, bool, bool) { applyFrame(frame, true); }

void NSWindow::setFrameOrigin(CGPoint origin) {
    applyFrame(CGRectMake(origin.x, origin.y, frame_.size.width, frame_.size.height), true);
}

void NSWindow::setFrameTopLeftPoint(CGPoint point) {
    applyFrame(CGRectMake(point.x, point.y - frame_.size.height, frame_.size.width, frame_.size.height), true);
}

void NSWindow::setContentSize(CGSize size) {
    auto content = contentRectForFrameRect(frame_);
    double top = CGRectGetMaxY(content);
    auto resized = frameRectForContentRect(CGRectMake(content.origin.x, top - size.height, size.width, size.height));
    // A content size is held to the content's minimum; a frame set as such (an animation's steps) is not.
    applyFrame(fittingContentMinimum(resized), true);
    if (auto parent = sheetParent()) {
        parent->hangSheet(*this);
    }
}

CGRect NSWindow::contentRectForFrameRect(CGRect frame) const {
    double inset = titleBarInset(styleMask_);
    return CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, std::max(0.0, frame.size.height - inset));
}

CGRect NSWindow::frameRectForContentRect(CGRect content) const {
    double inset = titleBarInset(styleMask_);
    return CGRectMake(content.origin.x, content.origin.y, content.size.width, content.size.height + inset);
}

void NSWindow::setToolbar(std::shared_ptr<NSToolbar> toolbar) {
    toolbar_ = std::move(toolbar);
    contentStateChanged();
}

CGRect NSWindow::contentLayoutRect() const {
    double top = !isTitledStyle(styleMask_)            ? 0
                 : toolbar_ && toolbar_->isVisible() ? NSWindowTitleBarAndToolbarHeight
                                                       : NSWindowTitleBarHeight;
    return CGRectMake(0, 0, frame_.size.width, std::max(0.0, frame_.size.height - top));
}

void NSWindow::center() {
    auto main = NSScreen::mainScreen();
    if (!main) {
        return;
    }
    auto visible = main->visibleFrame();
    double x = std::round(CGRectGetMidX(visible) - frame_.size.width / 2);
    // A third of the free height above, as the platform places a centred window.
    double free = visible.size.height - frame_.size.height;
    // Taller than the visible frame, its top stays below the menu bar.
    double y = std::round(free < 0 ? CGRectGetMaxY(visible) - frame_.size.height : visible.origin.y + free * 2 / 3);
    setFrameOrigin(CGPointMake(x, y));
}

std::optional<std::uint32_t> NSWindow::currentDisplay() const {
    auto machine = this->machine();
    if (!machine) {
        return std::nullopt;
    }
    auto bounds = machine->windowServerRect(frame_);
    std::optional<std::uint32_t> best;
    double bestArea = 0;
    for (const auto& display : machine->screens()) {
        auto overlap = CGRectIntersection(display.bounds, bounds);
        double area = CGRectIsNull(overlap) ? 0 : overlap.size.width * overlap.size.height;
        if (area > bestArea) {
            bestArea = area;
            best = display.id;
        }
    }
    return best;
}

std::shared_ptr<NSScreen> NSWindow::screen() const {
    auto display = currentDisplay();
    if (!display) {
        return nullptr;
    }
    for (const auto& screen : NSScreen::screens()) {
        auto description = screen->deviceDescription();
        auto number = description.find("NSScreenNumber");
        if (number != description.end() && number->second.uint32Value() == *display) {
            return screen;
        }
    }
    return nullptr;
}

double NSWindow::backingScaleFactor() const {
    auto machine = this->machine();
    auto display = currentDisplay();
    if (machine && display) {
        if (auto found = machine->display(*display)) {
            return found->mode.backingScaleFactor;
        }
    }
    auto main = NSScreen::mainScreen();
    return main ? main->backingScaleFactor() : 1;
}

CGRect NSWindow::convertRectToScreen(CGRect rect) const { return CGRectOffset(rect, frame_.origin.x, frame_.origin.y); }

CGRect NSWindow::convertRectFromScreen(CGRect rect) const {
    return CGRectOffset(rect, -frame_.origin.x, -frame_.origin.y);
}

CGPoint NSWindow::convertPointFromScreen(CGPoint point) const {
    return CGPointMake(point.x - frame_.origin.x, point.y - frame_.origin.y);
}

CGPoint NSWindow::contentPointForScreenPoint(CGPoint point) const {
    auto content = contentRectForFrameRect(frame_);
    return CGPointMake(point.x - content.origin.x, CGRectGetMaxY(content) - point.y);
}

CGSize NSWindow::fittingSize() const { return content_ ? content_->fittingSize() : CGSizeZero; }

// MARK: - Ordering

void NSWindow::orderIn(bool) {
    auto machine = this->machine();
    if (!machine) {
        return;
    }
    auto number = static_cast<Simulator::WindowID>(windowNumber_);
    if (!machine->window(number)) {
        return;
    }
    closed_ = false;
    hiddenForDeactivation_ = false;
    bool joinsAll = (collectionBehavior_ & NSWindowCollectionBehaviorCanJoinAllSpaces) != 0;
    bool movesToActive = (collectionBehavior_ & NSWindowCollectionBehaviorMoveToActiveSpace) != 0;
    if (joinsAll) {
        machine->setWindowOnAllSpaces(number, true);
    } else if (!everOrderedIn_ || movesToActive) {
        // A window takes the desktop shown on its display when it first appears (and each time, if it moves
        // to the active desktop).
        if (auto display = currentDisplay(); display) {
            if (auto space = machine->currentSpace(*display)) {
                machine->setWindowSpaces(number, {*space});
            }
        } else {
            machine->setWindowSpaces(number, {machine->activeSpace()});
        }
    }
    everOrderedIn_ = true;
    machine->setWindowOrderedIn(number, true);
    machine->bringWindowToFront(number);
    // Children and an attached sheet stay above.
    for (const auto& weakChild : children_) {
        if (auto child = weakChild.lock(); child && child->isVisible()) {
            machine->bringWindowToFront(static_cast<Simulator::WindowID>(child->windowNumber()));
        }
    }
    if (auto sheet = attachedSheet()) {
        machine->bringWindowToFront(static_cast<Simulator::WindowID>(sheet->windowNumber()));
    }
    orderedInDidChange(true);
    synchronizeWithMachine();
}

void NSWindow::orderFront() { orderIn(false); }

void NSWindow::orderFrontRegardless() { orderIn(true); }

void NSWindow::orderBack() {
    orderIn(false);
    if (auto machine = this->machine()) {
        machine->sendWindowToBack(static_cast<Simulator::WindowID>(windowNumber_));
    }
}

void NSWindow::orderOut() {
    auto machine = this->machine();
    auto number = static_cast<Simulator::WindowID>(windowNumber_);
    if (machine && machine->window(number)) {
        machine->setWindowOrderedIn(number, false);
    }
    resignKey();
    resignMain();
    for (const auto& weakChild : children_) {
        if (auto child = weakChild.lock()) {
            child->orderOut();
        }
    }
    orderedInDidChange(false);
    synchronizeWithMachine();
}

void NSWindow::orderWindow(NSWindowOrderingMode mode, std::int64_t relativeTo) {
    if (mode == NSWindowOut) {
        orderOut();
        return;
    }
    orderIn(false);
    auto machine = this->machine();
    if (!machine || relativeTo == 0) {
        if (mode == NSWindowBelow && machine) {
            machine->sendWindowToBack(static_cast<Simulator::WindowID>(windowNumber_));
        }
        return;
    }
    if (mode == NSWindowBelow) {
        // Behind the other window: bring that one forward again.
        machine->bringWindowToFront(static_cast<Simulator::WindowID>(relativeTo));
    }
}

void NSWindow::makeKeyAndOrderFront() {
    orderFront();
    makeKeyWindow();
}

bool NSWindow::isVisible() const {
    auto machine = this->machine();
    if (!machine) {
        return false;
    }
    auto window = machine->window(static_cast<Simulator::WindowID>(windowNumber_));
    return window && window->orderedIn && !window->minimized;
}

NSWindowOcclusionState NSWindow::occlusionState() const {
    auto machine = this->machine();
    return machine && machine->isWindowOnScreen(static_cast<Simulator::WindowID>(windowNumber_))
               ? NSWindowOcclusionStateVisible
               : 0;
}

bool NSWindow::isOnActiveSpace() const {
    auto machine = this->machine();
    if (!machine) {
        return false;
    }
    auto window = machine->window(static_cast<Simulator::WindowID>(windowNumber_));
    if (!window) {
        return false;
    }
    if (window->onAllSpaces) {
        return true;
    }
    for (const auto& display : machine->screens()) {
        if (window->spaces.count(display.currentSpace)) {
            return true;
        }
    }
    return false;
}

// MARK: - Key and main

bool NSWindow::canBecomeKeyWindow() const {
    return (styleMask_ & (NSWindowStyleMaskTitled | NSWindowStyleMaskResizable)) != 0;
}

bool NSWindow::canBecomeMainWindow() const { return canBecomeKeyWindow(); }

bool NSWindow::_hasActiveAppearance() const {
    return (isKeyWindow() || isMainWindow()) && NSApplication::shared().isActive();
}

void NSWindow::makeKeyWindow() {
    if (!canBecomeKeyWindow() || isKeyWindow()) {
        return;
    }
    auto self = shared_from_this();
    if (auto previous = NSApplication::shared().keyWindow(); previous && previous != self) {
        previous->resignKey();
    }
    NSApplication::shared().setKeyWindow(self);
    if (auto machine = this->machine()) {
        // A non-activating panel takes the keys while another application stays in front.
        if (styleMask_ & NSWindowStyleMaskNonactivatingPanel) {
            machine->setKeyFocusWindow(static_cast<Simulator::WindowID>(windowNumber_));
        } else if (machine->keyFocusWindow()) {
            machine->setKeyFocusWindow(std::nullopt);
        }
    }
    if (canBecomeMainWindow()) {
        makeMainWindow();
    }
    post(NSWindowDidBecomeKeyNotification);
    contentStateChanged();
}

void NSWindow::resignKey() {
    auto& application = NSApplication::shared();
    if (application.keyWindow_.lock().get() != this) {
        return;
    }
    application.keyWindow_.reset();
    if (auto machine = this->machine(); machine && machine->keyFocusWindow() == windowNumber_) {
        machine->setKeyFocusWindow(std::nullopt);
    }
    post(NSWindowDidResignKeyNotification);
    contentStateChanged();
}

void NSWindow::makeMainWindow() {
    if (!canBecomeMainWindow() || isMainWindow()) {
        return;
    }
    auto self = shared_from_this();
    if (auto previous = NSApplication::shared().mainWindow(); previous && previous != self) {
        previous->resignMain();
    }
    NSApplication::shared().setMainWindow(self);
    post(NSWindowDidBecomeMainNotification);
}

void NSWindow::resignMain() {
    auto& application = NSApplication::shared();
    if (application.mainWindow_.lock().get() != this) {
        return;
    }
    application.mainWindow_.reset();
    post(NSWindowDidResignMainNotification);
}

bool NSWindow::isKeyWindow() const {
    if (NSApplication::shared().keyWindow_.lock().get() != this) {
        return false;
    }
    // A key window only takes the keys while its application is in front, unless it is a non-activating panel.
    if (styleMask_ & NSWindowStyleMaskNonactivatingPanel) {
        auto machine = this->machine();
        return machine && machine->keyFocusWindow() == windowNumber_;
    }
    return NSApplication::shared().isActive();
}

bool NSWindow::isMainWindow() const { return NSApplication::shared().mainWindow_.lock().get() == this; }

// MARK: - Closing

void NSWindow::close() {
    if (closed_) {
        return;
    }
    // Posted first: observers may still read the window as it was.
    post(NSWindowWillCloseNotification);
    if (auto sheet = attachedSheet()) {
        endSheet(sheet, NSModalResponseAbort);
    }
    closed_ = true;
    orderOut();
    if (auto parent = parentWindow()) {
        parent->removeChildWindow(shared_from_this());
    }
}

void NSWindow::performClose() {
    auto closeButton = standardWindowButton(NSWindowButton::closeButton);
    if (!closeButton || !(styleMask_ & NSWindowStyleMaskClosable)) {
        if (auto machine = this->machine()) {
            machine->beep();
        }
        return;
    }
    if (auto delegate = this->delegate(); delegate && !delegate->windowShouldClose(*this)) {
        return;
    }
    close();
}

void NSWindow::miniaturize() {
    auto machine = this->machine();
    if (machine && machine->window(static_cast<Simulator::WindowID>(windowNumber_))) {
        machine->setWindowMinimized(static_cast<Simulator::WindowID>(windowNumber_), true);
        resignKey();
        synchronizeWithMachine();
    }
}

void NSWindow::deminiaturize() {
    auto machine = this->machine();
    if (machine && machine->window(static_cast<Simulator::WindowID>(windowNumber_))) {
        machine->setWindowMinimized(static_cast<Simulator::WindowID>(windowNumber_), false);
        synchronizeWithMachine();
    }
}

bool NSWindow::isMiniaturized() const {
    auto machine = this->machine();
    auto window = machine ? machine->window(static_cast<Simulator::WindowID>(windowNumber_)) : std::nullopt;
    return window && window->minimized;
}

// MARK: - Content

void NSWindow::setContent(std::shared_ptr<NSWindowContent> content) {
    if (content_ == content) {
        return;
    }
    if (content_) {
        content_->attach(nullptr);
    }
    content_ = std::move(content);
    if (content_) {
        content_->attach(this);
        auto fitting = fittingContentMinimum(frame_);
        if (fitting.size.width != frame_.size.width || fitting.size.height != frame_.size.height) {
            applyFrame(fitting, true);
        } else {
            content_->setContentSize(contentRectForFrameRect(frame_).size);
        }
    }
}

CGRect NSWindow::fittingContentMinimum(CGRect frame) {
    if (!content_) {
        return frame;
    }
    auto minimum = content_->minimumContentSize();
    if (minimum.width <= 0 && minimum.height <= 0) {
        return frame;
    }
    auto smallest = frameRectForContentRect(CGRectMake(0, 0, minimum.width, minimum.height)).size;
    // The top edge stays where it was asked to be: a window grown to fit its content grows downwards.
    double top = CGRectGetMaxY(frame);
    if (minimum.width > 0) {
        frame.size.width = std::max(frame.size.width, smallest.width);
    }
    bool grew = false;
    if (minimum.height > 0 && frame.size.height < smallest.height) {
        frame.size.height = smallest.height;
        grew = true;
    }
    frame.origin.y = top - frame.size.height;
    if (!grew) {
        return frame;
    }
    // Grown to its content's minimum and no taller, its top stays below the menu bar of its screen.
    auto screen = screenHolding(frame);
    if (!screen) {
        return frame;
    }
    top = std::min(top, CGRectGetMaxY(screen->visibleFrame()));
    frame.origin.y = top - frame.size.height;
    return frame;
}

void NSWindow::contentStateChanged() {
    if (content_) {
        content_->windowStateDidChange();
    }
}

// MARK: - Notifications

void NSWindow::post(const std::string& name) {
    Foundation::Notification notification;
    notification.name = name;
    notification.object = this;
    Foundation::NotificationCenter::defaultCenter().post(notification);
    auto delegate = this->delegate();
    if (!delegate) {
        return;
    }
    if (name == NSWindowWillCloseNotification) {
        delegate->windowWillClose(notification);
    } else if (name == NSWindowDidBecomeKeyNotification) {
        delegate->windowDidBecomeKey(notification);
    } else if (name == NSWindowDidResignKeyNotification) {
        delegate->windowDidResignKey(notification);
    } else if (name == NSWindowDidMoveNotification) {
        delegate->windowDidMove(notification);
    } else if (name == NSWindowDidResizeNotification) {
        delegate->windowDidResize(notification);
    } else if (name == NSWindowDidChangeScreenNotification) {
        delegate->windowDidChangeScreen(notification);
    }
}

// MARK: - The machine's side

void NSWindow::synchronizeWithMachine() {
    auto machine = this->machine();
    if (!machine) {
        return;
    }
    auto number = static_cast<Simulator::WindowID>(windowNumber_);
    auto window = machine->window(number);
    if (!window) {
        // The machine closed it (its close button pressed through Accessibility, say).
        if (!closed_) {
            post(NSWindowWillCloseNotification);
            closed_ = true;
            resignKey();
            resignMain();
        }
        return;
    }
    auto frame = machine->appKitRect(window->bounds);
    if (frame != frame_) {
        auto before = frame_;
        frame_ = frame;
        double dx = frame_.origin.x - before.origin.x;
        double dy = frame_.origin.y - before.origin.y;
        for (const auto& weakChild : children_) {
            if (auto child = weakChild.lock()) {
                child->applyFrame(CGRectOffset(child->frame(), dx, dy), true);
            }
        }
        bool resized = before.size.width != frame_.size.width || before.size.height != frame_.size.height;
        if (resized && content_) {
            content_->setContentSize(contentRectForFrameRect(frame_).size);
        }
        if (dx != 0 || dy != 0) {
            post(NSWindowDidMoveNotification);
        }
        if (resized) {
            post(NSWindowDidResizeNotification);
        }
        contentStateChanged();
    }
    auto display = currentDisplay();
    if (display != display_) {
        bool hadDisplay = display_.has_value();
        display_ = display;
        if (hadDisplay) {
            post(NSWindowDidChangeScreenNotification);
        }
    }
    double scale = backingScaleFactor();
    if (scale != scale_) {
        bool hadScale = scale_ != 0;
        scale_ = scale;
        if (hadScale) {
            post(NSWindowDidChangeBackingPropertiesNotification);
            contentStateChanged();
        }
    }
    bool onScreen = machine->isWindowOnScreen(number);
    if (onScreen != shownOnScreen_) {
        shownOnScreen_ = onScreen;
        post(NSWindowDidChangeOcclusionStateNotification);
    }
    if (window->minimized != miniaturized_) {
        miniaturized_ = window->minimized;
        post(miniaturized_ ? NSWindowDidMiniaturizeNotification : NSWindowDidDeminiaturizeNotification);
    }
    // Another application took the keys from this panel.
    if ((styleMask_ & NSWindowStyleMaskNonactivatingPanel) &&
        NSApplication::shared().keyWindow_.lock().get() == this && machine->keyFocusWindow() != number) {
        NSApplication::shared().keyWindow_.reset();
        post(NSWindowDidResignKeyNotification);
        contentStateChanged();
    }
}

void NSWindow::pointerDidLeave() {
    dragAnchor_.reset();
    if (content_) {
        NSEvent::Fields fields;
        fields.type = NSEventTypeMouseExited;
        content_->handleEvent(NSEvent(fields), CGPointMake(-1, -1));
    }
}

// MARK: - Title-bar buttons

std::shared_ptr<NSStandardWindowButton> NSWindow::standardWindowButton(NSWindowButton button) {
    if (!isTitledStyle(styleMask_)) {
        return nullptr;
    }
    auto& slot = buttons_[static_cast<int>(button)];
    if (!slot) {
        slot = std::make_shared<NSStandardWindowButton>(*this, button);
        slot->enabled_ = (styleMask_ & capabilityOf(button)) != 0;
    }
    return slot;
}

void NSStandardWindowButton::setHidden(bool hidden) {
    hidden_ = hidden;
    window_.pushButtonsToMachine();
    window_.contentStateChanged();
}

void NSStandardWindowButton::setEnabled(bool enabled) {
    enabled_ = enabled;
    window_.pushButtonsToMachine();
    window_.contentStateChanged();
}

CGRect NSStandardWindowButton::frame() const {
    double x = standardButtonInset + standardButtonSpacing * static_cast<int>(kind_);
    double y = window_.frame().size.height - NSWindowTitleBarHeight / 2 - standardButtonSize / 2;
    return CGRectMake(x, y, standardButtonSize, standardButtonSize);
}

void NSStandardWindowButton::performClick() {
    if (hidden_ || !enabled_) {
        return;
    }
    switch (kind_) {
    case NSWindowButton::closeButton:
        window_.performClose();
        break;
    case NSWindowButton::miniaturizeButton:
        window_.miniaturize();
        break;
    case NSWindowButton::zoomButton:
        if (auto screen = window_.screen()) {
            window_.setFrame(screen->visibleFrame());
        }
        break;
    }
}

// MARK: - Panels

NSPanel::NSPanel(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool defer)
    : NSWindow(contentRect, styleMask, backing, defer) {
    setHidesOnDeactivate(true);
    setReleasedWhenClosed(false);
}

void NSPanel::setFloatingPanel(bool floating) {
    floatingPanel_ = floating;
    setLevel(floating ? NSFloatingWindowLevel : NSNormalWindowLevel);
}
