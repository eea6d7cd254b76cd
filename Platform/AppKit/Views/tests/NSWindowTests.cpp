#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSTextField.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <unistd.h>

namespace NSWindowTests {

using namespace ViewTestSupport;
using Concurrency::Task;

class NSWindowTest : public ViewTest {
protected:
    // A titled window with a button, a label and a text field in its content.
    std::shared_ptr<NSWindow> makeFormWindow(CGRect contentRect, QPushButton** button = nullptr) {
        auto window = NSWindow::make(contentRect, NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                                     NSWindowStyleMaskMiniaturizable);
        window->setTitle("Form");
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        auto* label = new QLabel(QStringLiteral("Name"), root);
        auto* field = new QLineEdit(root);
        field->setObjectName(QStringLiteral("field"));
        auto* save = new QPushButton(QStringLiteral("Save"), root);
        column->addWidget(label);
        column->addWidget(field);
        column->addWidget(save);
        if (button) {
            *button = save;
        }
        NSWindowSetContentView(*window, root);
        return window;
    }

    std::vector<AXUIElementRef> children(const AXUIElementRef& element) {
        CFTypeRef value;
        std::vector<AXUIElementRef> result;
        if (AXUIElementCopyAttributeValue(element, "AXChildren", &value) != kAXErrorSuccess) {
            return result;
        }
        for (const auto& child : *value->getIf<CFValue::Array>()) {
            result.push_back(AXUIElementFromCFValue(child));
        }
        return result;
    }
    std::string text(const AXUIElementRef& element, const std::string& attribute) {
        CFTypeRef value;
        if (AXUIElementCopyAttributeValue(element, attribute, &value) != kAXErrorSuccess) {
            return {};
        }
        const auto* held = value->getIf<std::string>();
        return held ? *held : std::string();
    }
    // Depth first, the first element with that role and title.
    AXUIElementRef find(const AXUIElementRef& element, const std::string& role, const std::string& title) {
        for (const auto& child : children(element)) {
            if (text(child, "AXRole") == role && text(child, "AXTitle") == title) {
                return child;
            }
            if (auto found = find(child, role, title)) {
                return found;
            }
        }
        return nullptr;
    }
};

TEST_F(NSWindowTest, AWindowIsAWindowOfThisProcessOnTheMachineShownOnceOrderedIn) {
    run([&]() -> Task<void> {
        auto window = makeFormWindow(CGRectMake(200, 300, 400, 200));
        auto number = static_cast<Simulator::WindowID>(window->windowNumber());
        auto onMachine = machine->window(number);
        CO_ASSERT_TRUE(onMachine);
        EXPECT_EQ(onMachine->owner, ::getpid());
        EXPECT_EQ(onMachine->owner, machine->hostPID());
        EXPECT_EQ(onMachine->title, "Form");
        // The frame holds the title bar above the content; the machine has it in its own coordinates.
        EXPECT_EQ(window->frame(), CGRectMake(200, 300, 400, 200 + NSWindowTitleBarHeight));
        EXPECT_EQ(onMachine->bounds, machine->windowServerRect(window->frame()));
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(machine->isWindowOnScreen(number));

        window->makeKeyAndOrderFront();
        co_await settle();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(machine->isWindowOnScreen(number));
        EXPECT_EQ(NSWindow::windowWithWindowNumber(window->windowNumber()), window);
        // Made key while another application is in front: key only once this one is active.
        EXPECT_FALSE(window->isKeyWindow());
        NSApplication::shared().activate();
        co_await settle();
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_TRUE(window->isMainWindow());
        // In front of the ordinary windows (the menu bars and the Dock stay above).
        auto order = machine->windowsFrontToBack();
        auto frontOrdinary = std::find_if(order.begin(), order.end(),
                                          [](const auto& shown) { return shown.level == kCGNormalWindowLevel; });
        CO_ASSERT_TRUE(frontOrdinary != order.end());
        EXPECT_EQ(frontOrdinary->id, number);

        window.reset();
        EXPECT_FALSE(machine->window(number));
    });
}

TEST_F(NSWindowTest, LevelsAndCollectionBehavioursActOnTheMachine) {
    struct Case {
        const char* name;
        NSWindowLevel level;
        NSWindowCollectionBehavior behaviour;
        bool aboveOrdinaryWindows;
        bool onOtherDesktop;
        bool orderedFrontOnOtherDesktop;
        bool overFullScreen;
        bool inMissionControl;
    };
    const std::vector<Case> cases{
        {"normal", NSNormalWindowLevel, NSWindowCollectionBehaviorDefault, false, false, false, false, true},
        {"floating on all desktops", NSFloatingWindowLevel, 1, true, true, true, false, true},
        {"toast", NSFloatingWindowLevel, 73, true, true, true, false, false},
        {"status overlay", NSStatusWindowLevel, 337, true, true, true, true, true},
        {"rail", NSStatusWindowLevel + 1, 344, true, false, false, false, false},
        {"menu panel", NSPopUpMenuWindowLevel, 266, true, false, true, false, false},
        {"restore overlay", NSScreenSaverWindowLevel, 336, true, false, false, false, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run([&]() -> Task<void> {
            auto panel = NSPanel::make(CGRectMake(300, 300, 200, 100), NSWindowStyleMaskNonactivatingPanel);
            panel->setLevel(test.level);
            panel->setCollectionBehavior(test.behaviour);
            panel->orderFrontRegardless();
            auto number = static_cast<Simulator::WindowID>(panel->windowNumber());
            // Another program's window comes forward afterwards.
            machine->bringWindowToFront(editorWindow("Doc"));
            co_await settle();
            auto order = machine->windowsFrontToBack();
            auto position = [&](Simulator::WindowID id) {
                return std::find_if(order.begin(), order.end(), [&](const auto& window) { return window.id == id; }) -
                       order.begin();
            };
            EXPECT_EQ(position(number) < position(editorWindow("Doc")), test.aboveOrdinaryWindows);

            auto desktops = machine->spaces(1);
            machine->showSpace(desktops[1].id);
            co_await settle();
            EXPECT_EQ(machine->isWindowOnScreen(number), test.onOtherDesktop);
            panel->orderFrontRegardless();
            co_await settle();
            EXPECT_EQ(machine->isWindowOnScreen(number), test.orderedFrontOnOtherDesktop);
            machine->showSpace(desktops[0].id);
            panel->orderFrontRegardless();

            Simulator::SpaceSpec fullScreen;
            fullScreen.type = Simulator::fullScreenSpaceType;
            auto fullScreenSpace = machine->addSpace(1, fullScreen);
            machine->showSpace(fullScreenSpace);
            co_await settle();
            EXPECT_EQ(machine->isWindowOnScreen(number), test.overFullScreen);
            machine->showSpace(desktops[0].id);
            machine->removeSpace(fullScreenSpace);

            machine->openMissionControl(Simulator::MissionControlMode::allWindows);
            co_await Concurrency::sleep(Concurrency::seconds(1));
            EXPECT_TRUE(machine->isMissionControlOpen());
            EXPECT_EQ(machine->isWindowOnScreen(number), test.inMissionControl);
            machine->closeMissionControl();
            co_await Concurrency::sleep(Concurrency::seconds(1));
        });
    }
}

TEST_F(NSWindowTest, CommandGraveCyclesThroughTheWindowsThatTakePartInCycling) {
    run([&]() -> Task<void> {
        NSApplication::shared().activate();
        auto first = NSWindow::make(CGRectMake(100, 100, 300, 200), NSWindowStyleMaskTitled);
        auto second = NSWindow::make(CGRectMake(150, 150, 300, 200), NSWindowStyleMaskTitled);
        auto skipped = NSWindow::make(CGRectMake(200, 200, 300, 200), NSWindowStyleMaskTitled);
        skipped->setCollectionBehavior(NSWindowCollectionBehaviorIgnoresCycle);
        first->makeKeyAndOrderFront();
        skipped->orderFront();
        second->makeKeyAndOrderFront();
        co_await settle();
        EXPECT_TRUE(second->isKeyWindow());
        co_await type(50, NSEventModifierFlagCommand);
        EXPECT_TRUE(first->isKeyWindow());
        co_await type(50, NSEventModifierFlagCommand);
        EXPECT_TRUE(second->isKeyWindow());
        EXPECT_FALSE(skipped->isKeyWindow());
    });
}

TEST_F(NSWindowTest, ChildWindowsFollowTheirParentWhoeverMovesIt) {
    run([&]() -> Task<void> {
        auto parent = NSWindow::make(CGRectMake(100, 100, 400, 300), NSWindowStyleMaskTitled);
        auto child = NSPanel::make(CGRectMake(150, 150, 100, 50), NSWindowStyleMaskNonactivatingPanel);
        parent->orderFront();
        parent->addChildWindow(child, NSWindowAbove);
        co_await settle();
        EXPECT_TRUE(child->isVisible());
        EXPECT_EQ(child->parentWindow(), parent);
        EXPECT_EQ(machine->window(static_cast<Simulator::WindowID>(child->windowNumber()))->parent,
                  static_cast<Simulator::WindowID>(parent->windowNumber()));

        parent->setFrameOrigin(CGPointMake(130, 80));
        EXPECT_EQ(child->frame().origin, CGPointMake(180, 130));

        // The machine moves the parent (as an Accessibility write would): the child follows on the main thread.
        auto bounds = machine->window(static_cast<Simulator::WindowID>(parent->windowNumber()))->bounds;
        machine->setWindowBounds(static_cast<Simulator::WindowID>(parent->windowNumber()),
                                 CGRectOffset(bounds, 20, 10));
        co_await settle();
        EXPECT_EQ(parent->frame().origin, CGPointMake(150, 70));
        EXPECT_EQ(child->frame().origin, CGPointMake(200, 120));

        parent->removeChildWindow(child);
        parent->setFrameOrigin(CGPointMake(0, 0));
        EXPECT_EQ(child->frame().origin, CGPointMake(200, 120));
    });
}

TEST_F(NSWindowTest, AnUnpluggedDisplayMovesTheWindowAndPostsTheChange) {
    run([&]() -> Task<void> {
        // On the right display.
        auto window = NSWindow::make(CGRectMake(1700, 400, 300, 200), NSWindowStyleMaskTitled);
        window->orderFront();
        co_await settle();
        WindowNotifications notifications(*window);
        auto before = window->screen();
        CO_ASSERT_TRUE(before);
        EXPECT_EQ(before->localizedName(), "Right");

        machine->disconnectDisplay(2);
        co_await settle();
        auto left = machine->display(1)->bounds;
        auto bounds = machine->windowServerRect(window->frame());
        EXPECT_TRUE(CGRectContainsRect(left, bounds));
        EXPECT_EQ(window->screen()->localizedName(), "Left");
        EXPECT_EQ(notifications.count(NSWindowDidMoveNotification), 1);
        EXPECT_EQ(notifications.count(NSWindowDidChangeScreenNotification), 1);
        // The right display had one point per pixel, the left has two.
        EXPECT_EQ(notifications.count(NSWindowDidChangeBackingPropertiesNotification), 1);
        EXPECT_EQ(window->backingScaleFactor(), 2);
    });
}

TEST_F(NSWindowTest, WidgetsAreInTheHostsAccessibilityTreeAndAPressClicksThem) {
    run([&]() -> Task<void> {
        QPushButton* save = nullptr;
        auto window = makeFormWindow(CGRectMake(200, 300, 400, 200), &save);
        int clicks = 0;
        QObject::connect(save, &QPushButton::clicked, [&] { ++clicks; });
        window->orderFront();
        co_await settle();

        auto application = AXUIElementCreateApplication(::getpid());
        CFTypeRef windows;
        CO_ASSERT_EQ(AXUIElementCopyAttributeValue(application, "AXWindows", &windows), kAXErrorSuccess);
        AXUIElementRef ours;
        for (const auto& entry : *windows->getIf<CFValue::Array>()) {
            auto element = AXUIElementFromCFValue(entry);
            if (text(element, "AXTitle") == "Form") {
                ours = element;
            }
        }
        CO_ASSERT_TRUE(ours);
        auto button = find(ours, "AXButton", "Save");
        CO_ASSERT_TRUE(button);
        EXPECT_TRUE(find(ours, "AXStaticText", "Name"));
        EXPECT_TRUE(find(ours, "AXTextField", ""));

        // Its frame is where the button is on the screen.
        CFTypeRef position;
        CO_ASSERT_EQ(AXUIElementCopyAttributeValue(button, "AXPosition", &position), kAXErrorSuccess);
        CGPoint point;
        AXValueGetValue(AXValueFromCFValue(*position), kAXValueCGPointType, &point);
        auto content = machine->windowServerRect(window->contentRectForFrameRect(window->frame()));
        auto expected = save->mapTo(save->window(), QPoint(0, 0));
        EXPECT_EQ(point, CGPointMake(content.origin.x + expected.x(), content.origin.y + expected.y()));

        EXPECT_EQ(AXUIElementPerformAction(button, "AXPress"), kAXErrorSuccess);
        co_await settle();
        EXPECT_EQ(clicks, 1);

        // An Accessibility write moves the window: the window takes the machine's frame and says so.
        WindowNotifications notifications(*window);
        CGPoint moved = CGPointMake(60, 80);
        EXPECT_EQ(AXUIElementSetAttributeValue(ours, "AXPosition",
                                               CFValueCreate(CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &moved)))),
                  kAXErrorSuccess);
        co_await settle();
        EXPECT_EQ(machine->windowServerRect(window->frame()).origin, moved);
        EXPECT_EQ(notifications.count(NSWindowDidMoveNotification), 1);
    });
}

// The widgets publish what they show each time something changes: what others did to their elements in
// between (a write, an answer put in place, an element hung under one, an element taken away) lasts only
// until then.
TEST_F(NSWindowTest, PublishingAgainShowsTheWidgetsAsTheyAreWhateverWasDoneToTheirElements) {
    run([&]() -> Task<void> {
        QPushButton* save = nullptr;
        auto window = makeFormWindow(CGRectMake(200, 300, 400, 200), &save);
        auto* name = NSWindowContentView(*window)->findChild<QLabel*>();
        window->orderFront();
        co_await settle();
        auto application = AXUIElementCreateApplication(::getpid());
        auto label = find(application, "AXStaticText", "Name");
        CO_ASSERT_TRUE(label);
        const auto host = machine->hostPID();
        const auto number = label->elementID();
        const auto position = [&](const AXUIElementRef& element) {
            CFTypeRef value;
            CGPoint point = CGPointMake(-1, -1);
            if (AXUIElementCopyAttributeValue(element, "AXPosition", &value) == kAXErrorSuccess) {
                AXValueGetValue(AXValueFromCFValue(*value), kAXValueCGPointType, &point);
            }
            return point;
        };
        const auto content =
            machine->windowServerRect(window->contentRectForFrameRect(window->frame())).origin;

        EXPECT_EQ(AXUIElementSetAttributeValue(label, "AXTitle", CFValueCreate(CFValue("Written"))),
                  kAXErrorSuccess);
        machine->setAccessibilityAttribute(host, number, "AXDescription", CFValue("Said"));
        machine->addAccessibilityElement(host, number, {{"AXRole", CFValue("AXGroup")}});
        EXPECT_EQ(text(label, "AXTitle"), "Written");
        EXPECT_EQ(text(label, "AXDescription"), "Said");
        EXPECT_EQ(children(label).size(), 1u);
        // The button moves; the label shows what it showed before.
        save->move(save->x() + 7, save->y());
        co_await settle();
        EXPECT_EQ(text(label, "AXTitle"), "Name");
        EXPECT_EQ(text(label, "AXDescription"), "");
        EXPECT_TRUE(children(label).empty());
        auto button = find(application, "AXButton", "Save");
        CO_ASSERT_TRUE(button);
        const auto moved = save->mapTo(save->window(), QPoint(0, 0));
        EXPECT_EQ(position(button), CGPointMake(content.x + moved.x(), content.y + moved.y()));

        // A text that changes in place, nothing moving.
        name->setText(QStringLiteral("Nom"));
        co_await settle();
        auto renamed = find(application, "AXStaticText", "Nom");
        CO_ASSERT_TRUE(renamed);
        EXPECT_EQ(renamed->elementID(), number);

        // An element taken away comes back under its number.
        machine->removeAccessibilityElement(host, number);
        EXPECT_FALSE(find(application, "AXStaticText", "Nom"));
        save->move(save->x() - 7, save->y());
        co_await settle();
        renamed = find(application, "AXStaticText", "Nom");
        CO_ASSERT_TRUE(renamed);
        EXPECT_EQ(renamed->elementID(), number);
        const auto back = save->mapTo(save->window(), QPoint(0, 0));
        EXPECT_EQ(position(button), CGPointMake(content.x + back.x(), content.y + back.y()));
    });
}

// A content let go before its window (as a panel's owner does when the panel closes, or replaced by another)
// takes its elements with it: none of them answers afterwards, so a panel shown and closed day after day
// leaves nothing of itself in the host's tree.
TEST_F(NSWindowTest, AContentLetGoTakesItsElementsWithIt) {
    run([&]() -> Task<void> {
        auto application = AXUIElementCreateApplication(::getpid());
        std::vector<AXUIElementRef> earlier;
        for (int shown = 0; shown < 3; ++shown) {
            auto window = makeFormWindow(CGRectMake(200, 300, 400, 200));
            window->orderFront();
            co_await settle();
            auto button = find(application, "AXButton", "Save");
            CO_ASSERT_TRUE(button);
            earlier.push_back(button);
            NSWindowSetContentView(*window, nullptr);
            window->close();
            window = nullptr;
            co_await settle();
        }
        for (const auto& element : earlier) {
            CFTypeRef role;
            EXPECT_EQ(AXUIElementCopyAttributeValue(element, "AXRole", &role), kAXErrorInvalidUIElement);
        }

        // Replaced in a window that stays: the new content's widgets are what the window shows.
        auto window = makeFormWindow(CGRectMake(200, 300, 400, 200));
        window->orderFront();
        co_await settle();
        auto save = find(application, "AXButton", "Save");
        CO_ASSERT_TRUE(save);
        auto* other = new QPushButton(QStringLiteral("Other"));
        NSWindowSetContentView(*window, other);
        co_await settle();
        CFTypeRef role;
        EXPECT_EQ(AXUIElementCopyAttributeValue(save, "AXRole", &role), kAXErrorInvalidUIElement);
        EXPECT_FALSE(find(application, "AXButton", "Save"));
        EXPECT_TRUE(find(application, "AXButton", "Other"));
    });
}

// The whole palette is the system's in the window's effective appearance (its own, else the system's), taken again
// when that changes: a label and a field that set no colour follow it; a colour the content set on its root stays.
// The title bar and its title follow it too.
TEST_F(NSWindowTest, TheContentsPaletteFollowsTheWindowsEffectiveAppearance) {
    struct Case {
        const char* name;
        std::optional<NSAppearanceName> windowAppearance;
        Simulator::Machine::Appearance system;
        bool dark;
    };
    const Case cases[] = {
        {"the system's light", std::nullopt, Simulator::Machine::Appearance::light, false},
        {"the system's dark", std::nullopt, Simulator::Machine::Appearance::dark, true},
        {"its own dark in a light system", NSAppearanceNameDarkAqua, Simulator::Machine::Appearance::light, true},
        {"its own light in a dark system", NSAppearanceNameAqua, Simulator::Machine::Appearance::dark, false},
    };
    run([&]() -> Task<void> {
        auto window = makeFormWindow(CGRectMake(200, 200, 260, 140));
        auto* root = NSWindowContentView(*window);
        auto* label = root->findChild<QLabel*>();
        auto* field = root->findChild<QLineEdit*>(QStringLiteral("field"));
        field->setPlaceholderText(QStringLiteral("Untitled"));
        // The content's own colour for its links.
        QPalette own = root->palette();
        own.setColor(QPalette::Link, QColor(200, 0, 100));
        root->setPalette(own);
        window->orderFront();
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            window->setAppearance(test.windowAppearance ? NSAppearance::appearanceNamed(*test.windowAppearance)
                                                        : nullptr);
            machine->setAppearance(test.system);
            co_await settle();
            WindowPicture picture(*window);
            const QColor ground = picture.at(*root, QPointF(2, 2));
            const QColor ink = picture.inkIn(*label, QRectF(label->rect()), ground);
            const QColor base = label->palette().color(QPalette::Base);
            // The title bar right of the title, and the title's ink in the middle of the bar.
            const QImage& whole = picture.image();
            const double bar = NSWindowTitleBarHeight * 2;  // the picture is at two pixels a point
            const QColor titleBar = whole.pixelColor(whole.width() - 20, static_cast<int>(bar / 2));
            QColor titleInk = titleBar;
            int farthest = -1;
            for (int y = 4; y < bar - 4; ++y) {
                for (int x = whole.width() / 2 - 40; x < whole.width() / 2 + 40; ++x) {
                    const QColor pixel = whole.pixelColor(x, y);
                    const int distance = std::abs(pixel.lightness() - titleBar.lightness());
                    if (distance > farthest) {
                        farthest = distance;
                        titleInk = pixel;
                    }
                }
            }
            EXPECT_EQ(titleBar.lightness() < 100, test.dark) << "the title bar";
            EXPECT_EQ(titleInk.lightness() > titleBar.lightness(), test.dark) << "the title";
            EXPECT_GT(std::abs(titleInk.lightness() - titleBar.lightness()), 60) << "the title";
            if (test.dark) {
                EXPECT_LT(ground.lightness(), 80) << "the window's background";
                EXPECT_GT(ink.lightness(), 180) << "the label's text";
                EXPECT_LT(base.lightness(), 60) << "a field's background";
                EXPECT_GT(field->palette().color(QPalette::Text).lightness(), 200);
                EXPECT_GT(field->palette().color(QPalette::PlaceholderText).lightness(), 200);
            } else {
                EXPECT_GT(ground.lightness(), 200);
                EXPECT_LT(ink.lightness(), 80);
                EXPECT_GT(base.lightness(), 240);
                EXPECT_LT(field->palette().color(QPalette::Text).lightness(), 40);
                EXPECT_LT(field->palette().color(QPalette::PlaceholderText).lightness(), 40);
            }
            EXPECT_EQ(label->palette().color(QPalette::Link), QColor(200, 0, 100));
        }
        window->close();
    });
}

TEST_F(NSWindowTest, AWindowsPNGAtScalesAHalfOneAndTwo) {
    run([&]() -> Task<void> {
        auto window = makeFormWindow(CGRectMake(200, 300, 320, 160));
        window->orderFront();
        co_await settle();
        std::filesystem::path folder = DESKLOOM_TEST_OUTPUT_DIR;
        for (double scale : {0.5, 1.0, 2.0}) {
            auto path = folder / ("NSWindowTest-form@" + std::to_string(static_cast<int>(scale * 100)) + "%.png");
            std::filesystem::remove(path);
            CO_ASSERT_TRUE(NSWindowWritePNG(*window, scale, path.string()));
            QImage written(QString::fromStdString(path.string()));
            CO_ASSERT_TRUE(!(written.isNull()));
            EXPECT_EQ(written.width(), static_cast<int>(320 * scale));
            EXPECT_EQ(written.height(), static_cast<int>((160 + NSWindowTitleBarHeight) * scale));
            // The title bar's three buttons are drawn where they stand, scaled like the window, on the bar's colour.
            auto at = [&](double x, double y) {
                return written.pixelColor(static_cast<int>(x * scale),
                                          static_cast<int>((window->frame().size.height - y) * scale));
            };
            auto zoom = window->standardWindowButton(NSWindowButton::zoomButton)->frame();
            auto bar = at(CGRectGetMaxX(zoom) + 12, CGRectGetMidY(zoom));
            for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
                auto button = window->standardWindowButton(kind)->frame();
                EXPECT_NE(at(CGRectGetMidX(button), CGRectGetMidY(button)), bar)
                    << "button " << static_cast<int>(kind) << " at scale " << scale;
            }
        }
    });
}

// A titled window shows its three title-bar buttons side by side, where the machine puts them; one whose capability
// the style mask lacks is a grey disc, in either appearance, and neither a click on it nor the window's action does
// anything (a close asked of a window that cannot close beeps).
TEST_F(NSWindowTest, ATitledWindowShowsItsThreeButtonsTheMissingOnesDisabled) {
    struct Case {
        const char* name;
        NSWindowStyleMask mask;
        bool enabled[3];
    };
    const std::vector<Case> cases = {
        {"closable", NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, {true, false, false}},
        {"closable and resizable", NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskResizable,
         {true, false, true}},
        {"every capability",
         NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
             NSWindowStyleMaskResizable,
         {true, true, true}},
        {"titled only", NSWindowStyleMaskTitled, {false, false, false}},
    };
    const QColor lit[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
    using Simulator::WindowButton;
    const WindowButton machineButtons[] = {WindowButton::close, WindowButton::minimize, WindowButton::fullScreen};
    run([&]() -> Task<void> {
        NSApplication::shared().activate();
        for (const auto& test : cases) {
            for (const auto& appearance : {NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) {
                SCOPED_TRACE(std::string(test.name) + " " + appearance);
                auto window = NSWindow::make(CGRectMake(200, 300, 300, 120), test.mask);
                window->setAppearance(NSAppearance::appearanceNamed(appearance));
                window->makeKeyAndOrderFront();
                co_await settle();
                const auto number = static_cast<Simulator::WindowID>(window->windowNumber());
                const CGRect before = window->frame();
                const QImage picture = NSWindowImage(*window, 2);
                const auto at = [&](CGPoint point) {
                    return picture.pixelColor(static_cast<int>(point.x * 2),
                                              static_cast<int>((before.size.height - point.y) * 2));
                };
                for (int index = 0; index < 3; ++index) {
                    auto button = window->standardWindowButton(static_cast<NSWindowButton>(index));
                    CO_ASSERT_TRUE(button);
                    EXPECT_EQ(button->isEnabled(), test.enabled[index]) << "button " << index;
                    const CGRect frame = button->frame();
                    const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
                    const QColor disc = at(centre);
                    const QColor bar = at(CGPointMake(CGRectGetMaxX(frame) + 2.5, centre.y));
                    if (test.enabled[index]) {
                        EXPECT_TRUE(nearColor(disc, lit[index], 30)) << "button " << index << " unlit";
                    } else {
                        EXPECT_LT(disc.hsvSaturation(), 30) << "button " << index << " in colour";
                        EXPECT_GT(std::abs(qGray(disc.rgb()) - qGray(bar.rgb())), 12) << "button " << index << " not drawn";
                    }
                    // The machine's button of the same place: where a click lands on the window.
                    const CGRect onScreen = machine->windowServerRect(window->convertRectToScreen(frame));
                    const CGPoint middle = CGPointMake(CGRectGetMidX(onScreen), CGRectGetMidY(onScreen));
                    const CGRect machineButton =
                        Simulator::Machine::windowButtonFrame(machine->titleBarFrame(number), machineButtons[index]);
                    EXPECT_TRUE(CGRectContainsPoint(machineButton, middle)) << "button " << index;
                    if (!test.enabled[index]) {
                        co_await clickAt(middle);
                        EXPECT_TRUE(window->isVisible());
                        EXPECT_FALSE(window->isMiniaturized());
                        EXPECT_EQ(window->frame(), before);
                    }
                }
                EXPECT_EQ(window->tryToPerform("performMiniaturize:"), test.enabled[1]);
                if (!test.enabled[0]) {
                    const int beeps = machine->beepCount();
                    window->performClose();
                    EXPECT_EQ(machine->beepCount(), beeps + 1);
                    EXPECT_TRUE(window->isVisible());
                }
                window->close();
                co_await settle();
            }
        }
    });
}

// A translucent window on the screen, over another window's dark title band: behind the window the band is
// blurred to a soft shade, while beside the window it keeps its sharp edge and the window's own opaque content
// keeps its colour. Without the blur the band's edge cuts through whatever the window shows there.
TEST_F(NSWindowTest, WhatLiesBehindATranslucentWindowIsBlurredOnTheScreen) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(100, 100, 160, 160), NSWindowStyleMaskBorderless);
        window->setOpaque(false);
        window->setBackgroundColor(NSColor::colorWithSRGBRed(1, 1, 1, 0.55));
        auto* root = new QWidget();
        auto* square = new QWidget(root);
        square->setGeometry(100, 100, 30, 30);
        square->setAutoFillBackground(true);
        QPalette black = square->palette();
        black.setColor(QPalette::Window, Qt::black);
        square->setPalette(black);
        NSWindowSetContentView(*window, root);
        co_await settle();

        // The screen: light grey with another window's title band across it, rows 90 to 109.
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scale);
            const auto px = [&](double points) { return static_cast<int>(points * scale); };
            QImage screen(px(300), px(300), QImage::Format_ARGB32_Premultiplied);
            screen.fill(QColor(220, 220, 220));
            {
                QPainter painter(&screen);
                painter.fillRect(QRect(0, px(90), px(300), px(20)), QColor(40, 40, 40));
                NSWindowDrawOnScreen(painter, *window, QPoint(px(70), px(20)), scale);
            }
            const auto grey = [&](double x, double y) { return qGray(screen.pixel(px(x), px(y))); };
            // Beside the window the band's edge stays sharp.
            EXPECT_GT(std::abs(grey(30, 89.5) - grey(30, 90.5)), 150);
            // Behind the window it is soft: neighbouring rows differ a little, never by a cut.
            int steepest = 0;
            for (double y = 60; y < 140; y += 1) {
                steepest = std::max(steepest, std::abs(grey(120, y) - grey(120, y + 1)));
            }
            EXPECT_LT(steepest, 12) << "the band's edge shows through the window";
            // The band is still there as a shade, and the window's opaque square keeps its black.
            EXPECT_LT(grey(120, 100), grey(120, 40));
            EXPECT_EQ(grey(185, 135), 0);
        }
    });
}

TEST_F(NSWindowTest, ClosingTwiceDoesNoHarmAndAClosedByTheMachineWindowIsClosed) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(100, 100, 200, 100), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
        window->makeKeyAndOrderFront();
        WindowNotifications notifications(*window);
        window->close();
        window->close();
        EXPECT_EQ(notifications.count(NSWindowWillCloseNotification), 1);
        EXPECT_FALSE(window->isVisible());
        // Shown again, then closed by the machine (its close button pressed through Accessibility).
        window->orderFront();
        co_await settle();
        auto number = static_cast<Simulator::WindowID>(window->windowNumber());
        machine->closeWindow(number);
        co_await settle();
        EXPECT_TRUE(window->isClosed());
        EXPECT_EQ(notifications.count(NSWindowWillCloseNotification), 2);
        window->close();
        window->orderFront();
        window->setFrame(CGRectMake(0, 0, 10, 10));
        EXPECT_EQ(notifications.count(NSWindowWillCloseNotification), 2);
        // A window without a close button beeps when asked to close.
        auto plain = NSWindow::make(CGRectMake(100, 100, 200, 100), NSWindowStyleMaskTitled);
        int beeps = machine->beepCount();
        plain->performClose();
        EXPECT_EQ(machine->beepCount(), beeps + 1);
    });
}

TEST_F(NSWindowTest, AnimatedFrameAndAlphaAreFinalAtOnceAndEndAfterTheirVirtualDuration) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(100, 100, 200, 100), NSWindowStyleMaskBorderless);
        window->orderFront();
        auto number = static_cast<Simulator::WindowID>(window->windowNumber());
        auto start = machine->window(number)->bounds;
        int completions = 0;
        NSAnimationContext::runAnimationGroup(
            [&](NSAnimationContext& context) {
                context.setDuration(0.4);
                window->animator().setFrameOrigin(CGPointMake(300, 100));
                window->animator().setAlphaValue(0);
            },
            [&] { ++completions; });
        // Model values, and what the machine reports, are final at once.
        EXPECT_EQ(window->frame().origin, CGPointMake(300, 100));
        EXPECT_EQ(window->alphaValue(), 0);
        EXPECT_EQ(machine->window(number)->bounds, CGRectOffset(start, 200, 0));
        EXPECT_EQ(window->presentationAlphaValue(), 1);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        EXPECT_NEAR(window->presentationAlphaValue(), 0.5, 0.05);
        EXPECT_NEAR(machine->renderedWindowBounds(number).origin.x, start.origin.x + 100, 5);
        EXPECT_EQ(completions, 0);
        co_await Concurrency::sleep(Concurrency::milliseconds(250));
        EXPECT_EQ(window->presentationAlphaValue(), 0);
        EXPECT_EQ(machine->renderedWindowBounds(number), CGRectOffset(start, 200, 0));
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
    });
}

TEST_F(NSWindowTest, AWindowIsNeverSmallerThanTheMinimumOfItsContent) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 300, 100, 80), NSWindowStyleMaskTitled | NSWindowStyleMaskResizable);
        auto* root = new QWidget();
        root->setMinimumSize(320, 240);
        auto* button = new QPushButton(QStringLiteral("Far"), root);
        button->setGeometry(280, 200, 40, 40);
        const double top = CGRectGetMaxY(window->frame());
        NSWindowSetContentView(*window, root);
        auto content = [&] { return window->contentRectForFrameRect(window->frame()); };
        // Taking the content grows the window to it, keeping its top edge.
        EXPECT_EQ(content().size, CGSizeMake(320, 240));
        EXPECT_EQ(CGRectGetMaxY(window->frame()), top);

        // Asked smaller, it stays at the minimum; larger is taken as asked.
        window->setContentSize(CGSizeMake(200, 100));
        EXPECT_EQ(content().size, CGSizeMake(320, 240));
        // A frame set as such is taken as asked, as the steps of a frame animation pass through smaller frames.
        window->setFrame(CGRectMake(0, 0, 10, 10), false);
        EXPECT_EQ(window->frame().size, CGSizeMake(10, 10));
        window->setContentSize(CGSizeMake(500, 300));
        EXPECT_EQ(content().size, CGSizeMake(500, 300));
        EXPECT_EQ(root->size(), QSize(500, 300));

        // The widgets are published inside the window.
        window->setContentSize(CGSizeMake(1, 1));
        window->orderFront();
        co_await settle();
        EXPECT_EQ(root->size(), QSize(320, 240));
        auto element = find(AXUIElementCreateApplication(::getpid()), "AXButton", "Far");
        CO_ASSERT_TRUE(element);
        CFTypeRef position;
        CO_ASSERT_EQ(AXUIElementCopyAttributeValue(element, "AXPosition", &position), kAXErrorSuccess);
        CGPoint point;
        AXValueGetValue(AXValueFromCFValue(*position), kAXValueCGPointType, &point);
        auto bounds = machine->windowServerRect(window->frame());
        EXPECT_LE(point.x + 40, CGRectGetMaxX(bounds));
        EXPECT_LE(point.y + 40, CGRectGetMaxY(bounds));
    });
}

TEST_F(NSWindowTest, AWindowGrownToATallMinimumStaysBelowTheMenuBar) {
    run([&]() -> Task<void> {
        const auto style = NSWindowStyleMaskTitled | NSWindowStyleMaskResizable;
        auto tallContent = [](int height) {
            auto* root = new QWidget();
            root->setMinimumSize(300, height);
            return root;
        };
        for (const auto& screen : NSScreen::screens()) {
            const auto visible = screen->visibleFrame();
            SCOPED_TRACE(testing::Message() << "screen at " << visible.origin.x);
            // Asked with its top inside the menu bar, or grown past the visible frame's height.
            for (int height : {400, static_cast<int>(visible.size.height) + 200}) {
                auto window = NSWindow::make(
                    CGRectMake(visible.origin.x + 50, CGRectGetMaxY(screen->frame()) - 100, 300, 100), style);
                NSWindowSetContentView(*window, tallContent(height));
                auto content = window->contentRectForFrameRect(window->frame());
                EXPECT_EQ(content.size.height, height);
                EXPECT_EQ(CGRectGetMaxY(window->frame()), CGRectGetMaxY(visible));
                window->center();
                EXPECT_LE(CGRectGetMaxY(window->frame()), CGRectGetMaxY(visible));
                window->close();
            }
            // A window grown well below the menu bar keeps its top edge.
            auto window = NSWindow::make(CGRectMake(visible.origin.x + 50, visible.origin.y + 300, 300, 100), style);
            const double top = CGRectGetMaxY(window->frame());
            NSWindowSetContentView(*window, tallContent(200));
            EXPECT_EQ(CGRectGetMaxY(window->frame()), top);
            EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size.height, 200);
            window->close();
        }
        co_return;
    });
}

TEST_F(NSWindowTest, AnEditableFieldIsPublishedAsATextFieldWithItsValue) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 300, 300, 100), NSWindowStyleMaskTitled);
        window->setTitle("Field");
        auto* root = new QWidget();
        auto* field = new NSTextField(root);
        field->setGeometry(10, 10, 200, 24);
        field->setStringValue(QStringLiteral("Morning"));
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        auto application = AXUIElementCreateApplication(::getpid());
        auto element = find(application, "AXTextField", "");
        CO_ASSERT_TRUE(element);
        EXPECT_EQ(text(element, "AXValue"), "Morning");

        // The value follows what is typed.
        CO_ASSERT_TRUE(field->becomeFirstResponder());
        field->currentEditor()->setSelectedRange(0, 7);
        field->currentEditor()->insertText(QStringLiteral("Evening"));
        co_await settle();
        element = find(application, "AXTextField", "");
        CO_ASSERT_TRUE(element);
        EXPECT_EQ(text(element, "AXValue"), "Evening");
    });
}

} // namespace NSWindowTests
