#include "Deskloom/tests/MenuBarTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/AppKit/Views/NSViewsPresenter.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QLabel>
#include <QPushButton>

namespace DeskloomMenuBarActionHandlerTests {

using namespace MenuBarTesting;

class DeskloomMenuBarActionHandler : public MenuBarTest {
protected:
    Deskloom::DeskloomMenuBarActionHandler handler() const { return Deskloom::DeskloomMenuBarActionHandler(controller); }
};

struct Command {
    const char* name;
    std::function<void(const Deskloom::DeskloomMenuBarActionHandler&, const Foundation::UUID&)> send;
};

const std::vector<Command>& gatedCommands() {
    static const std::vector<Command> commands{
        {"restore", [](const auto& h, const auto& id) { h.restoreProfile(id); }},
        {"edit", [](const auto& h, const auto& id) { h.editProfile(id); }},
        {"delete", [](const auto& h, const auto& id) { h.deleteProfile(id); }},
        {"resume", [](const auto& h, const auto&) { h.resumeStash(); }},
        {"details", [](const auto& h, const auto&) { h.showStashDetails(); }},
        {"note", [](const auto& h, const auto&) { h.editStashNote(); }},
        {"clear", [](const auto& h, const auto&) { h.clearStash(); }},
        {"stashAll", [](const auto& h, const auto&) { h.stashAllDesktops(); }},
        {"new", [](const auto& h, const auto&) { h.newWorkspace(); }},
        {"settings", [](const auto& h, const auto&) { h.openSettings(); }},
    };
    return commands;
}

TEST_F(DeskloomMenuBarActionHandler, EachCommandReachesItsTargetAfterTheGate) {
    struct Case {
        const char* command;
        bool withProfiles;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"restore", true, {"gate", "restore"}},
        {"edit", true, {"gate", "showProfile"}},
        {"delete", true, {"gate", "deleteProfile"}},
        {"details", true, {"gate", "showStash"}},
        {"note", true, {"gate", "noteEditor"}},
        {"stashAll", true, {"gate", "stashConfirmation"}},
        {"new", true, {"gate", "createPanel"}},
        {"settings", true, {"gate", "preferencePages"}},
        {"settings", false, {"gate", "manageWithoutProfile"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.command) + (test.withProfiles ? " with profiles" : " without profiles"));
        run([&]() -> Task<void> {
            setProfiles(test.withProfiles ? std::vector<std::string>{"Work"} : std::vector<std::string>{});
            setStash("A note");
            reached.clear();
            restored.clear();
            const auto id = test.withProfiles ? store->profiles().front().id : Foundation::UUID();
            for (const auto& command : gatedCommands()) {
                if (std::string(command.name) == test.command) {
                    command.send(handler(), id);
                }
            }
            co_await settle();
            EXPECT_EQ(reached, test.expected);
            if (std::string(test.command) == "restore") {
                // One call with the profile; the key and the task are the host's.
                EXPECT_EQ(restored, std::vector<Foundation::UUID>{id});
            }
            if (std::string(test.command) == "edit") {
                EXPECT_EQ(shownProfile, std::optional(id));
            }
        });
    }
}

TEST_F(DeskloomMenuBarActionHandler, ResumeAndClearReachTheStashThroughItsConfirmations) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation presenter;
        setStash("A note");
        presenter->answerNextAlertWithButton("Cancel");
        handler().resumeStash();
        co_await settle();
        CO_ASSERT_EQ(presenter->alerts().size(), 1u);
        EXPECT_EQ(presenter->alerts().back().alert->messageText(), "Resume Stashed Workspace?");
        EXPECT_TRUE(store->stashedWorkspace().has_value()) << "cancelled: the stash stays";

        presenter->answerNextAlertWithButton("Clear Stash");
        handler().clearStash();
        co_await settle();
        CO_ASSERT_EQ(presenter->alerts().size(), 2u);
        EXPECT_EQ(presenter->alerts().back().alert->messageText(), "Clear Stash?");
        EXPECT_FALSE(store->stashedWorkspace().has_value());
        EXPECT_EQ(reached, (std::vector<std::string>{"gate", "gate"}));
    });
}

// The resume question as the machine shows it: the application's icon at the left of its text, and no window
// buttons over the icon; Cancel answers it.
TEST_F(DeskloomMenuBarActionHandler, TheResumeQuestionShowsTheApplicationsIconAndItsText) {
    run([&]() -> Task<void> {
        AppKitViews::install();
        setStash("A note");
        handler().resumeStash();
        co_await settle();
        std::shared_ptr<NSWindow> panel;
        for (const auto& window : NSApplication::shared().windows()) {
            if (window->isVisible() && window->level() == NSModalPanelWindowLevel) {
                panel = window;
            }
        }
        CO_ASSERT_TRUE(panel);
        auto* view = NSWindowContentView(*panel);
        CO_ASSERT_TRUE(view);
        auto* message = view->findChild<QLabel*>(QStringLiteral("messageText"));
        auto* icon = view->findChild<QLabel*>(QStringLiteral("icon"));
        CO_ASSERT_TRUE(message && icon);
        EXPECT_EQ(message->text().toStdString(), "Resume Stashed Workspace?");

        constexpr double scale = 2;
        QImage picture = NSWindowImage(*panel, scale);
        auto at = [&](QPoint point) { return picture.pixelColor(point * scale); };
        QColor background = at(QPoint(view->width() - 4, 4));
        // The message is drawn: dark pixels on its line.
        QRect line = message->geometry();
        int dark = 0;
        for (int x = line.left(); x < line.right(); ++x) {
            dark += at(QPoint(x, line.center().y())).lightness() < 100 ? 1 : 0;
        }
        EXPECT_GT(dark, 10) << "no text on the message's line";
        // The icon's pixels are the application icon's, drawn at the icon's size.
        auto application = NSImage::imageNamed(NSImageNameApplicationIcon);
        CO_ASSERT_TRUE(application);
        NSRect proposed = CGRectMake(0, 0, icon->width() * scale, icon->height() * scale);
        auto pixels = application->CGImageForProposedRect(&proposed, nullptr, {});
        CO_ASSERT_TRUE(pixels);
        QImage expected = CoreGraphicsBridge::qImage(*pixels);
        for (QPointF relative : {QPointF(0.5, 0.15), QPointF(0.5, 0.5), QPointF(0.5, 0.8), QPointF(0.15, 0.8),
                                 QPointF(0.3, 0.3), QPointF(0.02, 0.02)}) {
            QPoint inIcon(static_cast<int>(relative.x() * icon->width()), static_cast<int>(relative.y() * icon->height()));
            QColor drawn = at(icon->geometry().topLeft() + inIcon);
            QColor wanted = ViewTestSupport::colorOver(expected.pixelColor(inIcon * scale), background);
            EXPECT_TRUE(ViewTestSupport::nearColor(drawn, wanted, 16))
                << relative.x() << "," << relative.y() << ": " << drawn.name().toStdString() << " not "
                << wanted.name().toStdString();
        }
        // Nothing drawn above the icon where a window's buttons would stand.
        for (int x = 4; x < 70; ++x) {
            for (int y = 2; y < icon->y(); ++y) {
                EXPECT_TRUE(ViewTestSupport::nearColor(at(QPoint(x, y)), background, 8)) << x << "," << y;
            }
        }
        auto* cancel = view->findChild<QPushButton*>(QStringLiteral("button1001"));
        CO_ASSERT_TRUE(cancel);
        cancel->click();
        co_await settle();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(store->stashedWorkspace().has_value()) << "cancelled: the stash stays";
    });
}

TEST_F(DeskloomMenuBarActionHandler, AClosedGateDropsEveryCommandButDismissAndQuit) {
    run([&]() -> Task<void> {
        setProfiles({"Work"});
        setStash("A note");
        controller->setStatusItemVisible(true);
        co_await settle();
        co_await clickItem();
        CO_ASSERT_TRUE(panelShown());
        interactionAllowed = false;
        reached.clear();
        const auto id = store->profiles().front().id;
        for (const auto& command : gatedCommands()) {
            command.send(handler(), id);
        }
        co_await settle();
        EXPECT_EQ(reached, std::vector<std::string>(gatedCommands().size(), "gate"));
        EXPECT_TRUE(panelShown());
        EXPECT_TRUE(store->stashedWorkspace().has_value());

        reached.clear();
        handler().dismissPanel();
        EXPECT_FALSE(panelShown());
        handler().quit();
        EXPECT_EQ(reached, std::vector<std::string>{"terminate"});
    });
}

TEST_F(DeskloomMenuBarActionHandler, DoesNothingOnceItsControllerIsGone) {
    run([&]() -> Task<void> {
        setProfiles({"Work"});
        auto orphan = handler();
        controller->uninstall();
        controller.reset();
        reached.clear();
        for (const auto& command : gatedCommands()) {
            command.send(orphan, store->profiles().front().id);
        }
        orphan.dismissPanel();
        co_await settle();
        EXPECT_TRUE(reached.empty());
    });
}

} // namespace DeskloomMenuBarActionHandlerTests
