#include "Deskloom/AppMainMenuController.hpp"
#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace AppMainMenuControllerTests {

using Concurrency::Task;
using Controller = Deskloom::AppMainMenuController;

class AppMainMenuController : public ViewTestSupport::ViewTest {
protected:
    AppMainMenuController() {
        NSApplication::shared().setActivationPolicy(NSApplicationActivationPolicy::accessory);
        NSApplicationSetTerminationHandler([this] { ++terminations; });
        controller = Controller::make([this] { ++settingsShown; });
    }
    ~AppMainMenuController() override {
        for (const auto& window : windows) {
            if (!window->isClosed()) {
                window->close();
            }
        }
        controller.reset();
        NSApplicationSetTerminationHandler({});
        NSApplication::shared().setMainMenu(nullptr);
        NSApplication::shared().setWindowsMenu(nullptr);
        NSApplication::shared().setActivationPolicy(NSApplicationActivationPolicy::accessory);
    }

    // A titled window with a focused text field.
    std::shared_ptr<NSWindow> openWindow(const std::string& identifier, QLineEdit** field = nullptr) {
        auto window = std::make_shared<NSWindow>(CGRectMake(300, 300, 320, 140),
                                                 NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
        window->setIdentifier(identifier);
        window->setReleasedWhenClosed(false);
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        auto* edit = new QLineEdit(root);
        column->addWidget(edit);
        NSWindowSetContentView(*window, root);
        edit->setFocus();
        if (field) {
            *field = edit;
        }
        windows.push_back(window);
        window->makeKeyAndOrderFront();
        return window;
    }
    static NSApplicationActivationPolicy policy() { return NSApplication::shared().activationPolicy(); }

    std::shared_ptr<Controller> controller;
    std::vector<std::shared_ptr<NSWindow>> windows;
    int settingsShown = 0;
    int terminations = 0;
};

TEST_F(AppMainMenuController, OwnWindowsAreKnownByTheirIdentifier) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Deskloom Onboarding", true},
        {"Deskloom Anything", true},
        {"Deskloom", false},
        {"DeskloomOnboarding", false},
        {"Vantrel Workspace Profiles", true},
        {"Vantrel Workspace Space Selection", true},
        {"Vantrel Workspace Window Script Help", true},
        {"Vantrel Workspace", false},
        {"", false},
        {"deskloom onboarding", false},
    };
    for (const auto& [identifier, own] : cases) {
        EXPECT_EQ(Controller::isOwnWindow(identifier), own) << identifier;
    }
}

TEST_F(AppMainMenuController, TheFirstOwnWindowBringsTheMainMenuAndTheLastOneClosingTakesItAway) {
    run([&]() -> Task<void> {
        auto first = openWindow("Deskloom Onboarding");
        co_await settle();
        EXPECT_EQ(policy(), NSApplicationActivationPolicy::regular);
        auto menu = NSApplication::shared().mainMenu();
        EXPECT_TRUE(menu);
        EXPECT_TRUE(NSApplication::shared().windowsMenu());

        auto second = openWindow("Vantrel Workspace Profiles");
        co_await settle();
        first->makeKeyAndOrderFront();
        co_await settle();
        EXPECT_EQ(NSApplication::shared().mainMenu(), menu) << "not rebuilt while regular";
        EXPECT_EQ(controller->enteredWindows().size(), 2u);

        first->close();
        co_await settle();
        EXPECT_EQ(policy(), NSApplicationActivationPolicy::regular);
        second->close();
        co_await settle();
        EXPECT_EQ(policy(), NSApplicationActivationPolicy::accessory);
        EXPECT_FALSE(NSApplication::shared().mainMenu());
        EXPECT_FALSE(NSApplication::shared().windowsMenu());

        // Opening again builds a new menu.
        openWindow("Deskloom Settings");
        co_await settle();
        EXPECT_TRUE(NSApplication::shared().mainMenu());
        EXPECT_NE(NSApplication::shared().mainMenu(), menu);
    });
}

TEST_F(AppMainMenuController, OtherWindowsChangeNothing) {
    run([&]() -> Task<void> {
        for (const char* identifier : {"", "Alert", "Deskloom"}) {
            auto window = openWindow(identifier);
            co_await settle();
            EXPECT_EQ(policy(), NSApplicationActivationPolicy::accessory) << identifier;
            window->close();
            co_await settle();
        }
        EXPECT_TRUE(controller->enteredWindows().empty());
        EXPECT_FALSE(NSApplication::shared().mainMenu());
    });
}

TEST_F(AppMainMenuController, TheMenuHoldsTheApplicationEditAndWindowCommands) {
    controller->buildMainMenu();
    auto menu = NSApplication::shared().mainMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "MainMenu");
    struct Row {
        std::string menu;
        std::string title;
        std::string key;
        std::string action;
        // "controller", "application" or "" for the first responder.
        std::string target;
    };
    std::vector<Row> rows;
    std::vector<std::string> titles;
    for (const auto& top : menu->itemArray()) {
        titles.push_back(top->title());
        EXPECT_EQ(top->action(), nullptr);
        EXPECT_EQ(top->keyEquivalent(), "");
        for (const auto& item : top->submenu()->itemArray()) {
            if (item->isSeparatorItem()) {
                rows.push_back({top->title(), "-", "", "", ""});
                continue;
            }
            EXPECT_EQ(item->keyEquivalentModifierMask(), NSEventModifierFlagCommand) << item->title();
            auto target = item->target();
            std::string targetName = !target ? ""
                                     : target.get() == controller.get() ? "controller"
                                     : target.get() == &NSApplication::shared() ? "application"
                                                                                 : "other";
            rows.push_back({top->title(), item->title(), item->keyEquivalent(),
                            item->action() ? sel_getName(item->action()) : "", targetName});
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Deskloom", "Edit", "Window"}));
    const std::vector<Row> expected = {
        {"Deskloom", "Check for Updates...", "", "checkForUpdates", "controller"},
        {"Deskloom", "-", "", "", ""},
        {"Deskloom", "Settings...", ",", "openSettings", "controller"},
        {"Deskloom", "-", "", "", ""},
        {"Deskloom", "Quit Deskloom", "q", "terminate:", "application"},
        {"Edit", "Undo", "z", "undo:", ""},
        {"Edit", "Redo", "Z", "redo:", ""},
        {"Edit", "-", "", "", ""},
        {"Edit", "Cut", "x", "cut:", ""},
        {"Edit", "Copy", "c", "copy:", ""},
        {"Edit", "Paste", "v", "paste:", ""},
        {"Edit", "Select All", "a", "selectAll:", ""},
        {"Window", "Close Window", "w", "performClose:", ""},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].menu, expected[index].menu) << index;
        EXPECT_EQ(rows[index].title, expected[index].title) << index;
        EXPECT_EQ(rows[index].key, expected[index].key) << index;
        EXPECT_EQ(rows[index].action, expected[index].action) << index;
        EXPECT_EQ(rows[index].target, expected[index].target) << index;
    }
    EXPECT_EQ(NSApplication::shared().windowsMenu()->title(), "Window");
}

TEST_F(AppMainMenuController, CommandKeysTypedOnTheKeyboardReachTheOwnWindow) {
    run([&]() -> Task<void> {
        // The keyboard types into the active application: the user brought Deskloom to the front.
        NSApplication::shared().activate();
        QLineEdit* field = nullptr;
        auto window = openWindow("Deskloom Test", &field);
        co_await settle();
        EXPECT_EQ(policy(), NSApplicationActivationPolicy::regular);
        field->setText(QStringLiteral("hello"));
        constexpr std::uint16_t a = 0, x = 7, c = 8, v = 9, z = 6, w = 13, q = 12, comma = 43;
        co_await type(a, NSEventModifierFlagCommand);
        co_await type(x, NSEventModifierFlagCommand);
        EXPECT_EQ(field->text(), QStringLiteral(""));
        co_await type(v, NSEventModifierFlagCommand);
        co_await type(v, NSEventModifierFlagCommand);
        EXPECT_EQ(field->text(), QStringLiteral("hellohello"));
        co_await type(z, NSEventModifierFlagCommand);
        EXPECT_EQ(field->text(), QStringLiteral("hello"));
        co_await type(z, NSEventModifierFlagCommand | NSEventModifierFlagShift);
        EXPECT_EQ(field->text(), QStringLiteral("hellohello"));
        co_await type(a, NSEventModifierFlagCommand);
        co_await type(c, NSEventModifierFlagCommand);
        EXPECT_EQ(NSPasteboard::generalPasteboard().stringForType(NSPasteboardTypeString), "hellohello");

        co_await type(comma, NSEventModifierFlagCommand);
        EXPECT_EQ(settingsShown, 1);
        co_await type(q, NSEventModifierFlagCommand);
        EXPECT_EQ(terminations, 1);
        co_await type(w, NSEventModifierFlagCommand);
        co_await settle();
        EXPECT_TRUE(window->isClosed());
        EXPECT_EQ(policy(), NSApplicationActivationPolicy::accessory);
    });
}

} // namespace AppMainMenuControllerTests
