#pragma once

#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "KeyboardShortcuts/tests/ShortcutTestSupport.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QVBoxLayout>

#include <string>

namespace ShortcutViewTestSupport {

inline constexpr std::uint64_t heldCommand = ShortcutTestSupport::commandFlag;
inline constexpr std::uint64_t heldOption = ShortcutTestSupport::optionFlag;
inline constexpr std::uint64_t heldShift = ShortcutTestSupport::shiftFlag;
inline constexpr std::uint64_t heldControl = ShortcutTestSupport::controlFlag;

// Shortcut views in a key window of this program, which is in front, with a scripted presenter for their
// sheets. The shortcut defaults are cleared before and after.
class ShortcutViewTest : public ViewTestSupport::ViewTest {
protected:
    ShortcutViewTest() { ShortcutTestSupport::clearShortcutDefaults(); }
    ~ShortcutViewTest() override {
        if (window) {
            window->close();
        }
        NSApplication::shared().setMainMenu(nullptr);
        ShortcutTestSupport::clearShortcutDefaults();
    }

    // Shows the views in a column in a new key window and brings this program to the front.
    Concurrency::Task<void> show(QWidget* view, QWidget* second = nullptr) {
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        column->addWidget(view);
        if (second) {
            column->addWidget(second);
        }
        window = NSWindow::make(CGRectMake(800, 400, 360, second ? 140 : 100), NSWindowStyleMaskTitled);
        NSWindowSetContentView(*window, root);
        NSApplication::shared().activate();
        window->makeKeyAndOrderFront();
        co_await settle();
    }
    // A click on the middle of a widget of the window.
    Concurrency::Task<void> click(QWidget& widget) {
        auto centre = widget.mapTo(widget.window(), widget.rect().center());
        co_await clickAt(pointIn(*window, centre.x(), centre.y() + NSWindowTitleBarHeight));
    }
    // The informative text of each alert shown so far, after its title.
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& request : presenter->alerts()) {
            texts.push_back(request.alert->messageText() + ": " + request.alert->informativeText());
        }
        return texts;
    }
    static std::string pngPath(const std::string& name) {
        return std::string(DESKLOOM_TEST_OUTPUT_DIR) + "/" + name + ".png";
    }

    NSScriptedPresenter::Installation presenter;
    std::shared_ptr<NSWindow> window;
};

} // namespace ShortcutViewTestSupport
