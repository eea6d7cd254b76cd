#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSAwaitedAnswer.hpp"
#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>

std::vector<std::pair<std::shared_ptr<NSMenuItem>, CGRect>> NSMenu::itemRows(double width) const {
    std::vector<std::pair<std::shared_ptr<NSMenuItem>, CGRect>> rows;
    double y = verticalPadding;
    for (const auto& item : itemArray()) {
        if (item->isHidden()) {
            continue;
        }
        double height = item->isSeparatorItem() ? separatorHeight : itemHeight;
        rows.emplace_back(item, CGRectMake(0, y, width, height));
        y += height;
    }
    return rows;
}

CGSize NSMenu::size() const {
    double width = std::max(defaultMinimumWidth, minimumWidth_);
    // About seven points a character in the menu font, with room for the check mark and the key equivalent.
    const double character = 7.0 * font().pointSize / NSFont::menuFontSize;
    for (const auto& item : itemArray()) {
        width = std::max(width, character * static_cast<double>(item->title().size()) + 64);
    }
    auto rows = itemRows(width);
    double height = rows.empty() ? 2 * verticalPadding : CGRectGetMaxY(rows.back().second) + verticalPadding;
    return CGSizeMake(width, height);
}

std::shared_ptr<NSMenuItem> NSMenu::itemAtPoint(CGPoint point) const {
    auto bounds = size();
    if (point.x < 0 || point.x >= bounds.width) {
        return nullptr;
    }
    for (const auto& [item, rect] : itemRows(bounds.width)) {
        if (point.y >= rect.origin.y && point.y < CGRectGetMaxY(rect)) {
            return item->isSeparatorItem() ? nullptr : item;
        }
    }
    return nullptr;
}

Concurrency::Task<std::shared_ptr<NSMenuItem>> NSMenu::popUpMenuAtScreenLocation(CGPoint location) {
    co_return co_await track(location, nullptr);
}

Concurrency::Task<std::shared_ptr<NSMenuItem>> NSMenu::track(CGPoint location, std::shared_ptr<NSMenuItem> highlighted) {
    co_await Concurrency::MainActor::hop();
    auto self = shared_from_this();
    if (tracking_) {
        co_return nullptr;
    }
    tracking_ = true;
    earlyChoice_.reset();
    highlighted_ = highlighted;
    if (auto delegate = delegate_.lock()) {
        delegate->menuWillOpen(*this);
    }
    std::shared_ptr<NSMenuItem> chosen;
    std::exception_ptr failure;
    try {
        chosen = co_await NSModalPresenter::current()->presentMenu(self, location);
    } catch (...) {
        failure = std::current_exception();
    }
    tracking_ = false;
    choice_.reset();
    highlighted_.reset();
    if (trackingWindow_) {
        trackingWindow_->orderOut();
        trackingWindow_.reset();
    }
    if (auto delegate = delegate_.lock()) {
        delegate->menuDidClose(*this);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (chosen) {
        chosen->performAction();
    }
    co_return chosen;
}

Concurrency::Task<std::shared_ptr<NSMenuItem>> NSMenu::popUpMenuPositioningItem(std::shared_ptr<NSMenuItem> item,
                                                                                 CGPoint location) {
    CGPoint topLeft = location;
    std::shared_ptr<NSMenuItem> shown;
    for (const auto& [row, rect] : itemRows(size().width)) {
        if (row == item) {
            // Screen points grow upwards: the menu's top stands the row's depth above the location.
            topLeft.y += rect.origin.y;
            shown = row;
            break;
        }
    }
    if (shown && !shown->isEnabled()) {
        shown.reset();
    }
    co_return co_await track(topLeft, std::move(shown));
}

bool NSMenu::chooseItem(const std::shared_ptr<NSMenuItem>& item) {
    if (!tracking_ || !item || item->isSeparatorItem() || !item->isEnabled() || item->hasSubmenu()) {
        return false;
    }
    auto items = itemArray();
    if (std::find(items.begin(), items.end(), item) == items.end()) {
        return false;
    }
    NSDeliverAnswer(choice_, earlyChoice_, item);
    return true;
}

void NSMenu::cancelTracking() {
    if (!tracking_) {
        return;
    }
    NSDeliverAnswer(choice_, earlyChoice_, std::shared_ptr<NSMenuItem>());
}

Concurrency::Task<std::shared_ptr<NSMenuItem>> NSMenu::awaitChoice() {
    co_return co_await NSAwaitedAnswer<std::shared_ptr<NSMenuItem>>(*this, choice_, earlyChoice_, "NSMenu choice",
                                                                     [](NSMenu& menu) { menu.cancelTracking(); });
}
