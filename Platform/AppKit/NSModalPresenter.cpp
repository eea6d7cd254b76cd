#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSMenuTrackingPanel.hpp"
#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <mutex>

namespace {

std::mutex& installedPresenterMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<NSModalPresenter>& installedPresenter() {
    static std::shared_ptr<NSModalPresenter> presenter;
    return presenter;
}

// Removes the monitors it holds when it goes.
class MonitorSet {
public:
    ~MonitorSet() {
            for (const auto& monitor : monitors_) {
            NSEvent::removeMonitor(monitor);
        }
    }
    void add(std::shared_ptr<NSObject> monitor) { monitors_.push_back(std::move(monitor)); }

private:
    std::vector<std::shared_ptr<NSObject>> monitors_;
};

// Monitors that end a menu's tracking when a press lands outside its window. Made outside the coroutine, so
// its frame holds no lambdas of its own.
std::unique_ptr<MonitorSet> cancelOnPressElsewhere(const std::shared_ptr<NSMenu>& menu, std::int64_t windowNumber) {
    auto monitors = std::make_unique<MonitorSet>();
    std::weak_ptr<NSMenu> weakMenu = menu;
    auto pressElsewhere = [weakMenu, windowNumber](const std::shared_ptr<NSEvent>& event) {
        if (event->windowNumber() != windowNumber) {
            if (auto open = weakMenu.lock()) {
                open->cancelTracking();
            }
        }
    };
    NSEventMask presses = NSEventMaskLeftMouseDown | NSEventMaskRightMouseDown | NSEventMaskOtherMouseDown;
    monitors->add(NSEvent::addGlobalMonitorForEventsMatchingMask(presses, pressElsewhere));
    monitors->add(NSEvent::addLocalMonitorForEventsMatchingMask(
        presses, [pressElsewhere](const std::shared_ptr<NSEvent>& event) -> std::shared_ptr<NSEvent> {
            pressElsewhere(event);
            return event;
        }));
    return monitors;
}

// A colour sampling in progress: answered once, by a click, Escape or cancellation.
struct ColorSampling {
    std::optional<Concurrency::CheckedContinuation<std::optional<NSColor>>> answer;
    void finish(std::optional<NSColor> colour) {
        if (answer) {
            auto continuation = std::move(*answer);
            answer.reset();
            continuation.resume(std::move(colour));
        }
    }
};

// Monitors that answer a sampling from the next click (the colour under it) or Escape. Made outside the coroutine,
// so its frame holds no lambdas of its own.
std::unique_ptr<MonitorSet> sampleColourOnClick(const std::shared_ptr<ColorSampling>& sampling) {
    auto monitors = std::make_unique<MonitorSet>();
    auto onEvent = [sampling](const std::shared_ptr<NSEvent>& event) {
        if (event->type() == NSEventTypeKeyDown && event->keyCode() == NSKeyCode::escape) {
            sampling->finish(std::nullopt);
            return;
        }
        if (event->type() != NSEventTypeLeftMouseDown) {
            return;
        }
        // The colour the machine shows under the pointer: the front window there, or black.
        auto machine = Simulator::Machine::current();
        auto point = machine->windowServerRect(CGRect{event->locationOnScreen(), CGSizeZero}).origin;
        for (const auto& window : machine->windowsFrontToBack()) {
            if (!CGRectContainsPoint(window.bounds, point) || !machine->isWindowOnScreen(window.id) ||
                window.alpha <= 0) {
                continue;
            }
            if (auto ours = NSWindow::windowWithWindowNumber(window.id)) {
                sampling->finish(ours->backgroundColor());
            } else {
                auto colour = Simulator::Machine::windowColour(window.id);
                sampling->finish(NSColor::colorWithSRGBRed(colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, 1));
            }
            return;
        }
        sampling->finish(NSColor::blackColor());
    };
    NSEventMask mask = NSEventMaskLeftMouseDown | NSEventMaskKeyDown;
    monitors->add(NSEvent::addGlobalMonitorForEventsMatchingMask(mask, onEvent));
    monitors->add(NSEvent::addLocalMonitorForEventsMatchingMask(mask, [onEvent](const auto& event) {
        onEvent(event);
        // The sampler takes the click: the window under it does not see it.
        return event->type() == NSEventTypeLeftMouseDown ? nullptr : event;
    }));
    return monitors;
}

// The frame of a menu whose top-left corner is at `location`, kept inside the visible frame of its screen.
CGRect menuFrameAt(CGPoint location, CGSize size) {
    CGRect frame = CGRectMake(location.x, location.y - size.height, size.width, size.height);
    for (const auto& screen : NSScreen::screens()) {
        auto screenFrame = screen->frame();
        if (!CGRectContainsPoint(screenFrame, location)) {
            continue;
        }
        auto visible = screen->visibleFrame();
        frame.origin.x = std::clamp(frame.origin.x, visible.origin.x,
                                    std::max(visible.origin.x, CGRectGetMaxX(visible) - size.width));
        frame.origin.y = std::clamp(frame.origin.y, visible.origin.y,
                                    std::max(visible.origin.y, CGRectGetMaxY(visible) - size.height));
        break;
    }
    return frame;
}

} // namespace

std::shared_ptr<NSModalPresenter> NSModalPresenter::current() {
    std::lock_guard lock(installedPresenterMutex());
    auto& presenter = installedPresenter();
    if (!presenter) {
        presenter = std::make_shared<NSModalPresenter>();
    }
    return presenter;
}

void NSModalPresenter::install(std::shared_ptr<NSModalPresenter> presenter) {
    std::shared_ptr<NSModalPresenter> previous; // released after the lock
    std::lock_guard lock(installedPresenterMutex());
    previous = std::exchange(installedPresenter(), std::move(presenter));
}

Concurrency::Task<NSModalResponse> NSModalPresenter::presentAlert(std::shared_ptr<NSAlert> alert,
                                                                  std::shared_ptr<NSWindow>) {
    co_return co_await alert->awaitResponse();
}

Concurrency::Task<NSModalResponse> NSModalPresenter::presentSavePanel(std::shared_ptr<NSSavePanel> panel,
                                                                      std::shared_ptr<NSWindow>) {
    co_return co_await panel->awaitResponse();
}

Concurrency::Task<std::shared_ptr<NSMenuItem>> NSModalPresenter::presentMenu(std::shared_ptr<NSMenu> menu,
                                                                             CGPoint screenLocation) {
    auto size = menu->size();
    auto panel = std::make_shared<NSMenuTrackingPanel>(menu, menuFrameAt(screenLocation, size));
    menu->setTrackingWindow(panel);
    panel->orderFrontRegardless();
    panel->makeKeyWindow();
    auto monitors = cancelOnPressElsewhere(menu, panel->windowNumber());
    co_return co_await menu->awaitChoice();
}

Concurrency::Task<std::optional<NSColor>> NSModalPresenter::presentColorSampler() {
    auto sampling = std::make_shared<ColorSampling>();
    auto monitors = sampleColourOnClick(sampling);
    // Named, not temporaries in the co_await expression (see NSAwaitedAnswer).
    auto keep = [sampling](Concurrency::CheckedContinuation<std::optional<NSColor>> continuation) {
        sampling->answer = std::move(continuation);
    };
    auto wait = [keep]() -> Concurrency::Task<std::optional<NSColor>> {
        co_return co_await Concurrency::withCheckedContinuation<std::optional<NSColor>>(keep, "NSColorSampler");
    };
    auto onCancel = [sampling] {
        Foundation::DispatchQueue::main().async([sampling] { sampling->finish(std::nullopt); });
    };
    co_return co_await Concurrency::withTaskCancellationHandler(std::move(wait), std::move(onCancel));
}

Concurrency::Task<std::optional<std::string>>
NSModalPresenter::presentSharingServicePicker(std::vector<std::string>, CGRect screenRect) {
    auto menu = NSMenu::initWithTitle("Share");
    for (const char* service : {"AirDrop", "Mail", "Messages", "Notes"}) {
        menu->addItem(NSMenuItem::initWithTitle(service, nullptr, ""));
    }
    auto chosen = co_await menu->popUpMenuAtScreenLocation(CGPointMake(screenRect.origin.x, screenRect.origin.y));
    co_return chosen ? std::optional(chosen->title()) : std::nullopt;
}
