#include "Deskloom/tests/MenuBarTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"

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
