#include "Platform/AppKit/NSStatusItem.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Points between the menu bar's right edge and the first item, and around an item's image or title.
constexpr double statusAreaRightInset = 10;
constexpr double statusItemPadding = 8;
constexpr double statusItemImageWidth = 18;
constexpr double statusItemCharacterWidth = 7;

} // namespace

// MARK: - Button

void NSStatusBarButton::setImage(std::shared_ptr<NSImage> image) {
    image_ = std::move(image);
    NSStatusBar::systemStatusBar().layout();
}

void NSStatusBarButton::setTitle(std::string title) {
    title_ = std::move(title);
    NSStatusBar::systemStatusBar().layout();
}

void NSStatusBarButton::highlight(bool highlighted) {
    highlighted_ = highlighted;
    for (const auto& window : item_.windows()) {
        if (window->content()) {
            window->content()->windowStateDidChange();
        }
    }
}

void NSStatusBarButton::performClick() { sendAction(); }

void NSStatusBarButton::sendAction() {
    if (action_) {
        NSTargetAction::send(action_, target_.lock(), shared_from_this());
    }
}

std::shared_ptr<NSWindow> NSStatusBarButton::window() const {
    if (auto last = lastWindow_.lock(); last && !last->isClosed()) {
        return last;
    }
    auto windows = item_.windows();
    return windows.empty() ? nullptr : windows.front();
}

CGRect NSStatusBarButton::frame() const {
    auto held = window();
    return held ? CGRectMake(0, 0, held->frame().size.width, held->frame().size.height) : CGRectZero;
}

// MARK: - Window

NSStatusBarWindow::NSStatusBarWindow(const std::shared_ptr<NSStatusItem>& item, CGRect frame)
    : NSPanel(frame, NSWindowStyleMaskNonactivatingPanel), item_(item) {
    setLevel(NSStatusWindowLevel);
    setHidesOnDeactivate(false);
    setOpaque(false);
    setBackgroundColor(NSColor::clearColor());
    setHasShadow(false);
    setAnimationBehavior(NSWindowAnimationBehavior::none);
    setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorStationary |
                          NSWindowCollectionBehaviorIgnoresCycle | NSWindowCollectionBehaviorFullScreenAuxiliary);
}

void NSStatusBarWindow::sendEvent(const NSEvent& event) {
    if (auto item = item_.lock()) {
        item->handle(event, shared_from_this());
    }
}

// MARK: - Item

NSStatusItem::NSStatusItem(double length)
    : length_(length), button_(std::make_shared<NSStatusBarButton>(*this)) {}

NSStatusItem::~NSStatusItem() { removeWindows(); }

void NSStatusItem::setLength(double length) {
    length_ = length;
    NSStatusBar::systemStatusBar().layout();
}

void NSStatusItem::setVisible(bool visible) {
    visible_ = visible;
    NSStatusBar::systemStatusBar().layout();
}

double NSStatusItem::width() const {
    if (length_ >= 0) {
        return length_;
    }
    double thickness = NSStatusBar::systemStatusBar().thickness();
    if (length_ == NSSquareStatusItemLength) {
        return thickness;
    }
    double width = statusItemPadding;
    if (button_ && button_->image()) {
        width += statusItemImageWidth + statusItemPadding;
    }
    if (button_ && !button_->title().empty()) {
        width += statusItemCharacterWidth * static_cast<double>(button_->title().size()) + statusItemPadding;
    }
    return std::max(width, thickness);
}

std::vector<std::shared_ptr<NSWindow>> NSStatusItem::windows() const {
    std::vector<std::shared_ptr<NSWindow>> result;
    for (const auto& entry : windows_) {
        result.push_back(entry.second);
    }
    return result;
}

void NSStatusItem::layout(double rightEdgeOffset) {
    auto machine = Simulator::Machine::current();
    auto displays = machine->screens();
    if (!visible_) {
        displays.clear();
    }
    std::vector<std::pair<std::uint32_t, std::shared_ptr<NSWindow>>> kept;
    double width = this->width();
    for (const auto& display : displays) {
        CGRect bar = CGRectMake(CGRectGetMaxX(display.bounds) - statusAreaRightInset - rightEdgeOffset - width,
                                display.bounds.origin.y, width, display.menuBarHeight);
        auto frame = machine->appKitRect(bar);
        auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const auto& entry) { return entry.first == display.id; });
        std::shared_ptr<NSWindow> window;
        if (found != windows_.end()) {
            window = found->second;
            if (window->frame() != frame) {
                window->setFrame(frame);
            }
        } else {
            window = std::make_shared<NSStatusBarWindow>(shared_from_this(), frame);
            window->orderFrontRegardless();
        }
        kept.emplace_back(display.id, window);
    }
    for (const auto& entry : windows_) {
        bool stays = std::any_of(kept.begin(), kept.end(), [&](const auto& other) { return other.second == entry.second; });
        if (!stays) {
            entry.second->close();
        }
    }
    windows_ = std::move(kept);
    for (const auto& entry : windows_) {
        if (entry.second->content()) {
            entry.second->content()->windowStateDidChange();
        }
    }
}

void NSStatusItem::removeWindows() {
    for (const auto& entry : std::exchange(windows_, {})) {
        entry.second->close();
    }
}

void NSStatusItem::handle(const NSEvent& event, const std::shared_ptr<NSWindow>& window) {
    auto type = event.type();
    bool down = type == NSEventTypeLeftMouseDown || type == NSEventTypeRightMouseDown;
    if (down) {
        button_->lastWindow_ = window;
    }
    if (menu_) {
        if (!down || menu_->isTracking()) {
            return;
        }
        // The menu opens under the item, on the display that was clicked.
        auto frame = window->frame();
        CGPoint below = CGPointMake(frame.origin.x, frame.origin.y);
        auto self = shared_from_this();
        Concurrency::spawn(Concurrency::MainActor::shared(), [self, below]() -> Concurrency::Task<void> {
            auto menu = self->menu_;
            self->button_->highlight(true);
            co_await menu->popUpMenuAtScreenLocation(below);
            self->button_->highlight(false);
        });
        return;
    }
    if (button_->actionMask() & NSEventMaskFromType(type)) {
        button_->sendAction();
    }
}

// MARK: - Status bar

NSStatusBar& NSStatusBar::systemStatusBar() {
    static NSStatusBar* bar = new NSStatusBar();
    return *bar;
}

std::shared_ptr<NSStatusItem> NSStatusBar::statusItemWithLength(double length) {
    auto item = std::make_shared<NSStatusItem>(length);
    items_.push_back(item);
    observeScreens();
    layout();
    return item;
}

void NSStatusBar::removeStatusItem(const std::shared_ptr<NSStatusItem>& item) {
    auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end()) {
        return;
    }
    items_.erase(found);
    item->removeWindows();
    layout();
    if (items_.empty() && screensObserver_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*screensObserver_);
        screensObserver_.reset();
    }
}

double NSStatusBar::thickness() const {
    auto machine = Simulator::Machine::current();
    auto main = machine->primaryDisplay();
    auto display = main ? machine->display(*main) : std::nullopt;
    return display ? display->menuBarHeight : 24;
}

std::vector<std::shared_ptr<NSStatusItem>> NSStatusBar::statusItems() const { return items_; }

void NSStatusBar::layout() {
    double offset = 0;
    for (const auto& item : items_) {
        item->layout(offset);
        if (item->isVisible()) {
            offset += item->width();
        }
    }
}

void NSStatusBar::observeScreens() {
    if (screensObserver_) {
        return;
    }
    screensObserver_ = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSApplicationDidChangeScreenParametersNotification, nullptr,
        [](const Foundation::Notification&) { NSStatusBar::systemStatusBar().layout(); });
}
