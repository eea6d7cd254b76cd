#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

namespace NSStatusItemTests {

using namespace ViewTestSupport;
using Concurrency::Task;

// The target of a status item's action, found by the selector's name.
class MenuBarController final : public NSObject {
public:
    struct Call {
        std::shared_ptr<NSWindow> window;
        NSEventType eventType;
    };
    std::vector<Call> calls;
};

const bool menuBarControllerRegistered = [] {
    NSTargetAction::addMethod<MenuBarController>(
        sel_registerName("togglePanel:"), [](MenuBarController& controller, const std::shared_ptr<NSObject>& sender) {
            auto button = std::dynamic_pointer_cast<NSStatusBarButton>(sender);
            auto event = NSApplication::shared().currentEvent();
            controller.calls.push_back({button ? button->window() : nullptr,
                                        event ? event->type() : NSEventTypeMouseMoved});
        });
    return true;
}();

class NSStatusItemTest : public ViewTest {
protected:
    NSStatusItemTest() { (void)menuBarControllerRegistered; }

    std::shared_ptr<NSStatusItem> makeItem(const std::shared_ptr<MenuBarController>& controller) {
        auto item = NSStatusBar::systemStatusBar().statusItemWithLength(NSVariableStatusItemLength);
        auto image = std::make_shared<NSImage>();
        image->setTemplate(true);
        item->button()->setImage(image);
        item->button()->setAction(NSSelectorFromString("togglePanel:"));
        item->button()->setTarget(controller);
        return item;
    }
    CGPoint centreOf(const NSWindow& window) const {
        auto bounds = machine->windowServerRect(window.frame());
        return CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds));
    }
};

TEST_F(NSStatusItemTest, AnItemInEveryMenuBarActsOncePerLeftDownAndPerRightUp) {
    run([&]() -> Task<void> {
        auto controller = std::make_shared<MenuBarController>();
        auto item = makeItem(controller);
        item->button()->sendActionOn(18);
        co_await settle();

        auto windows = item->windows();
        CO_ASSERT_EQ(windows.size(), 2u);
        for (std::size_t index = 0; index < windows.size(); ++index) {
            auto display = machine->display(static_cast<Simulator::DisplayID>(index + 1));
            auto bounds = machine->windowServerRect(windows[index]->frame());
            // At the right end of that display's menu bar, at the status level, on every desktop.
            EXPECT_EQ(bounds.origin.y, display->bounds.origin.y);
            EXPECT_EQ(bounds.size.height, display->menuBarHeight);
            EXPECT_LT(CGRectGetMaxX(bounds), CGRectGetMaxX(display->bounds));
            EXPECT_GT(CGRectGetMaxX(bounds), CGRectGetMaxX(display->bounds) - 40);
            EXPECT_EQ(windows[index]->level(), NSStatusWindowLevel);
            EXPECT_TRUE(machine->isWindowOnScreen(static_cast<Simulator::WindowID>(windows[index]->windowNumber())));
        }

        co_await clickAt(centreOf(*windows[1]));
        CO_ASSERT_EQ(controller->calls.size(), 1u);
        EXPECT_EQ(controller->calls[0].eventType, NSEventTypeLeftMouseDown);
        // The clicked display's window and rectangle.
        EXPECT_EQ(controller->calls[0].window, windows[1]);
        EXPECT_EQ(item->button()->window()->screen()->localizedName(), "Right");

        co_await clickAt(centreOf(*windows[0]), 1);
        CO_ASSERT_EQ(controller->calls.size(), 2u);
        EXPECT_EQ(controller->calls[1].eventType, NSEventTypeRightMouseUp);
        EXPECT_EQ(controller->calls[1].window, windows[0]);
        // Nothing activated this program.
        EXPECT_EQ(machine->frontmostApplication(), editorPID());

        // The default mask: once per left click, on its release.
        item->button()->sendActionOn(NSEventMaskLeftMouseUp);
        co_await clickAt(centreOf(*windows[0]));
        EXPECT_EQ(controller->calls.size(), 3u);
        EXPECT_EQ(controller->calls.back().eventType, NSEventTypeLeftMouseUp);
    });
}

// An item's title and template image are drawn in the menu bar's ink: dark on the light menu bar, light on the dark.
TEST_F(NSStatusItemTest, AnItemsInkFollowsTheMacsAppearance) {
    run([&]() -> Task<void> {
        auto controller = std::make_shared<MenuBarController>();
        auto item = makeItem(controller);
        item->button()->setTitle("Desk");
        co_await settle();
        auto windows = item->windows();
        CO_ASSERT_TRUE(!windows.empty());
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(dark ? Simulator::Machine::Appearance::dark : Simulator::Machine::Appearance::light);
            co_await settle();
            const QImage picture = NSWindowImage(*windows[0], 2);
            // The title's ink: the pixel of the item that is most opaque.
            QColor ink(Qt::transparent);
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    if (pixel.alpha() > ink.alpha()) {
                        ink = pixel;
                    }
                }
            }
            CO_ASSERT_TRUE(ink.alpha() > 200);
            EXPECT_EQ(ink.lightness() > 180, dark);
            EXPECT_EQ(ink.lightness() < 60, !dark);
        }
    });
}

TEST_F(NSStatusItemTest, WithAMenuAClickOpensItAndTheChosenItemActs) {
    run([&]() -> Task<void> {
        auto controller = std::make_shared<MenuBarController>();
        auto item = makeItem(controller);
        auto menu = NSMenu::initWithTitle("Deskloom");
        auto open = NSMenuItem::initWithTitle("Open Panel", NSSelectorFromString("togglePanel:"), "");
        open->setTarget(controller);
        menu->addItem(NSMenuItem::initWithTitle("Disabled", NSSelectorFromString("togglePanel:"), ""));
        menu->itemAtIndex(0)->setEnabled(false);
        menu->addItem(NSMenuItem::separatorItem());
        menu->addItem(open);
        item->setMenu(menu);
        co_await settle();

        auto window = item->windows()[1];
        co_await clickAt(centreOf(*window));
        CO_ASSERT_TRUE(menu->isTracking());
        auto menuWindow = menu->trackingWindow();
        CO_ASSERT_TRUE(menuWindow);
        EXPECT_EQ(menuWindow->level(), NSPopUpMenuWindowLevel);
        // It opens under the item, on the display that was clicked.
        EXPECT_EQ(menuWindow->screen()->localizedName(), "Right");
        EXPECT_TRUE(item->button()->isHighlighted());
        EXPECT_TRUE(controller->calls.empty());

        // A click on the disabled item and on the separator chooses nothing; on the enabled one it acts.
        auto rows = menu->itemRows(menu->size().width);
        auto rowCentre = [&](std::size_t index) {
            auto row = rows[index].second;
            return pointIn(*menuWindow, CGRectGetMidX(row), CGRectGetMidY(row));
        };
        co_await clickAt(rowCentre(0));
        co_await clickAt(rowCentre(1));
        EXPECT_TRUE(menu->isTracking());
        co_await clickAt(rowCentre(2));
        EXPECT_FALSE(menu->isTracking());
        CO_ASSERT_EQ(controller->calls.size(), 1u);
        EXPECT_FALSE(item->button()->isHighlighted());
        EXPECT_FALSE(machine->isWindowOnScreen(static_cast<Simulator::WindowID>(menuWindow->windowNumber())));

        // Opened again and dismissed by a press elsewhere: nothing acts.
        co_await clickAt(centreOf(*window));
        CO_ASSERT_TRUE(menu->isTracking());
        co_await clickAt(CGPointMake(300, 300));
        EXPECT_FALSE(menu->isTracking());
        EXPECT_EQ(controller->calls.size(), 1u);
    });
}

TEST_F(NSStatusItemTest, ItemsFollowTheDisplaysAndRemovalTakesTheirWindowsAway) {
    run([&]() -> Task<void> {
        auto controller = std::make_shared<MenuBarController>();
        auto first = makeItem(controller);
        auto second = makeItem(controller);
        second->button()->setTitle("Work");
        co_await settle();
        // Newer items stand to the left of older ones.
        EXPECT_LT(CGRectGetMaxX(second->windows()[0]->frame()), CGRectGetMaxX(first->windows()[0]->frame()) + 0.5);
        EXPECT_GT(second->width(), first->width());

        machine->disconnectDisplay(2);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(first->windows().size(), 1u);
        Simulator::DisplaySpec spec;
        spec.id = 3;
        spec.name = "Projector";
        spec.bounds = CGRectMake(1440, 0, 1024, 768);
        machine->connectDisplay(spec);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        CO_ASSERT_EQ(first->windows().size(), 2u);
        EXPECT_EQ(first->windows()[1]->screen()->localizedName(), "Projector");

        auto numbers = std::vector<std::int64_t>{};
        for (const auto& window : first->windows()) {
            numbers.push_back(window->windowNumber());
        }
        NSStatusBar::systemStatusBar().removeStatusItem(first);
        EXPECT_TRUE(first->windows().empty());
        for (auto number : numbers) {
            EXPECT_FALSE(machine->isWindowOnScreen(static_cast<Simulator::WindowID>(number)));
        }
        // The remaining item moves to the right end.
        auto bar = machine->display(1)->bounds;
        EXPECT_GT(CGRectGetMaxX(machine->windowServerRect(second->windows()[0]->frame())), CGRectGetMaxX(bar) - 20);
        NSStatusBar::systemStatusBar().removeStatusItem(first);
        EXPECT_EQ(NSStatusBar::systemStatusBar().statusItems().size(), 1u);
    });
}

} // namespace NSStatusItemTests
