#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/tests/ControllerTesting.hpp"

#include <gtest/gtest.h>

namespace StashCommandsTests {

using namespace ControllerTesting;
using Concurrency::TestRuntime;
using Strings = std::vector<std::string>;

// The commands of a store whose provider is the standalone one, so that its messages are alerts too; the
// stasher resumes through a restore the test answers.
class StashCommands : public ControllerMac {
protected:
    StashCommands() {
        WorkspaceStore::setStasherFactory([this](const std::shared_ptr<WorkspaceStore>& on) {
            WorkspaceStasher::Configuration configuration;
            configuration.restoreProfile = [this](std::shared_ptr<WorkspaceRestorer>, Foundation::UUID,
                                                  WorkspaceProfile profile,
                                                  WorkspaceRestorePolicy) -> Task<WorkspaceRestoreResult> {
                resumed.push_back(profile.name);
                if (resumeError) {
                    std::rethrow_exception(resumeError);
                }
                co_return WorkspaceRestoreResult{};
            };
            return makeStasher(std::move(configuration), on);
        });
        commandStore = makeCommandStore(makeTestFolder("commands").appendingPathComponent("stash.json"));
        commands = Workspace::WorkspaceController::make(commandStore, monitor);
    }
    ~StashCommands() override {
        answerOpenAlerts();
        commands.reset();
        WorkspaceStasher::registerFactory();
    }

    std::shared_ptr<WorkspaceStore> makeCommandStore(const Foundation::URL& url) {
        WorkspaceRestoreConfiguration configuration;
        configuration.provider = std::make_shared<DefaultWorkspaceEnvironmentProvider>();
        return WorkspaceStore::make("Commands-" + Foundation::UUID().uuidString(), runtime, registry,
                                    configuration, url);
    }
    static StashedWorkspace stashNamed(const std::string& name, std::string note = "") {
        return StashedWorkspace{boundProfile(name, std::nullopt, {"DISPLAY-A"}), std::move(note),
                                Foundation::Date{1}};
    }
    static void settle() {
        TestRuntime::run([]() -> Task<void> { co_await advance(1); });
    }
    Strings newAlerts() {
        auto texts = alertTexts();
        Strings fresh(texts.begin() + static_cast<std::ptrdiff_t>(seen_), texts.end());
        seen_ = texts.size();
        return fresh;
    }

    std::shared_ptr<WorkspaceStore> commandStore;
    std::shared_ptr<Workspace::WorkspaceController> commands;
    Strings resumed;
    std::exception_ptr resumeError;

private:
    std::size_t seen_ = 0;
};

TEST_F(StashCommands, ResumeAsksOnceAndResumesOnce) {
    commandStore->setStashedWorkspace(stashNamed("Stash"));
    presenter->answerNextAlertWithButton("Resume");
    commands->resumeStash();
    commands->resumeStash();
    EXPECT_TRUE(commands->isResumingStashedWorkspace());
    settle();
    EXPECT_EQ(newAlerts(), Strings{"Resume Stashed Workspace?"});
    EXPECT_EQ(resumed, Strings{"Stash"});
    EXPECT_FALSE(commands->isResumingStashedWorkspace());

    // Nothing stashed: one message, no question.
    commandStore->setStashedWorkspace(std::nullopt);
    commands->resumeStash();
    settle();
    EXPECT_EQ(newAlerts(), Strings{"No stashed workspace."});
    EXPECT_FALSE(commands->isResumingStashedWorkspace());
}

TEST_F(StashCommands, ResumeAsksNothingWhileARestoreRuns) {
    commandStore->setStashedWorkspace(stashNamed("Stash"));
    TestRuntime::run([&]() -> Task<void> {
        auto busy = holdRestorer(commandStore->restorer(), 5);
        co_await advance(1);
        commands->resumeStash();
        co_await advance(1);
        EXPECT_TRUE(newAlerts().empty());
        EXPECT_FALSE(commands->isResumingStashedWorkspace());
        co_await busy.value();
    });
    presenter->answerNextAlertWithButton("Resume");
    commands->resumeStash();
    settle();
    EXPECT_EQ(newAlerts(), Strings{"Resume Stashed Workspace?"});
    EXPECT_EQ(resumed, Strings{"Stash"});
}

TEST_F(StashCommands, AStashClearedOrReplacedWhileTheAlertIsOpenIsNotResumed) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "cleared");
        commandStore->setStashedWorkspace(stashNamed("Stash"));
        commands->resumeStash();
        settle();
        ASSERT_EQ(newAlerts(), Strings{"Resume Stashed Workspace?"});
        commandStore->setStashedWorkspace(replaced ? std::optional(stashNamed("Other")) : std::nullopt);
        presenter->alerts().back().alert->respond(NSAlertFirstButtonReturn);
        settle();
        EXPECT_TRUE(resumed.empty());
        EXPECT_TRUE(newAlerts().empty());
        EXPECT_FALSE(commands->isResumingStashedWorkspace());
    }
}

TEST_F(StashCommands, ResumeFailuresAreShownOnlyWhenTheUserCanActOnThem) {
    struct Case {
        std::string name;
        std::exception_ptr error;
        Strings shown;
    };
    for (const auto& test : {
             Case{"no display",
                  std::make_exception_ptr(WorkspaceStashError(WorkspaceStashError::Case::noOnlineDisplay)),
                  {"No connected display is available."}},
             Case{
                 "busy stasher",
                 std::make_exception_ptr(WorkspaceStashError(WorkspaceStashError::Case::operationInProgress)),
                 {}},
             Case{"cancelled stash",
                  std::make_exception_ptr(WorkspaceStashError(WorkspaceStashError::Case::cancelled)),
                  {}},
             Case{"busy restorer",
                  std::make_exception_ptr(WorkspaceRestoreError(WorkspaceRestoreError::RestoreInProgress{})),
                  {}},
             Case{"failed restore",
                  std::make_exception_ptr(
                      WorkspaceRestoreError(WorkspaceRestoreError::UnexpectedFailure{"broken"})),
                  {}},
         }) {
        SCOPED_TRACE(test.name);
        commandStore->setStashedWorkspace(stashNamed("Stash"));
        resumeError = test.error;
        presenter->answerNextAlertWithButton("Resume");
        commands->resumeStash();
        settle();
        auto alerts = newAlerts();
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(Strings(alerts.begin() + 1, alerts.end()), test.shown);
        answerOpenAlerts();
        EXPECT_FALSE(commands->isResumingStashedWorkspace());
    }
}

TEST_F(StashCommands, ClearStashAsksAndReportsWhatHappened) {
    auto clear = [&] {
        return TestRuntime::run([&]() -> Task<bool> {
            auto clearing = commands->clearStash();
            co_return co_await std::move(clearing);
        });
    };
    EXPECT_FALSE(clear());
    EXPECT_TRUE(newAlerts().empty());

    commandStore->setStashedWorkspace(stashNamed("Stash"));
    presenter->answerNextAlertWithButton("Cancel");
    EXPECT_FALSE(clear());
    EXPECT_EQ(newAlerts(),
              Strings{"Clear Stash? | The stashed workspace snapshot and note will be permanently removed."});
    EXPECT_NE(commandStore->stashedWorkspace(), std::nullopt);

    presenter->answerNextAlertWithButton("Clear Stash");
    EXPECT_TRUE(clear());
    newAlerts();
    EXPECT_EQ(commandStore->stashedWorkspace(), std::nullopt);

    // A stash file that cannot be removed: the failure is shown and the stash stays. (Nor can it be read as a stash or
    // copied, which its load tells first.)
    presenter->answerNextAlertWithButton("OK");
    commandStore = makeCommandStore(Foundation::URL::fileURLWithPath("/proc/self/status"));
    Concurrency::MainActor::shared().drain();
    auto told = newAlerts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("could not be read"), std::string::npos) << told[0];
    commands = Workspace::WorkspaceController::make(commandStore, monitor);
    commandStore->applyStashedWorkspace(stashNamed("Stuck"));
    presenter->answerNextAlertWithButton("Clear Stash");
    EXPECT_FALSE(clear());
    Concurrency::MainActor::shared().drain();
    auto alerts = newAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_NE(commandStore->stashedWorkspace(), std::nullopt);
}

TEST_F(StashCommands, SavingTheStashAsAWorkspaceAsksAndCanRevealIt) {
    auto save = [&](bool reveal) {
        return TestRuntime::run([&]() -> Task<std::optional<WorkspaceProfile>> {
            auto saving = commands->saveStashAsWorkspace(reveal);
            co_return co_await std::move(saving);
        });
    };
    EXPECT_EQ(save(true), std::nullopt);
    EXPECT_TRUE(newAlerts().empty());

    commandStore->setStashedWorkspace(stashNamed("Desk", " \n "));
    presenter->answerNextAlertWithButton("Cancel");
    EXPECT_EQ(save(true), std::nullopt);
    auto alerts = newAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].ends_with("and clear the current stash.")) << alerts[0];
    EXPECT_NE(commandStore->stashedWorkspace(), std::nullopt);

    for (bool reveal : {true, false}) {
        commandStore->setStashedWorkspace(stashNamed("Desk"));
        presenter->answerNextAlertWithButton("Save as Workspace");
        auto saved = save(reveal);
        ASSERT_NE(saved, std::nullopt);
        EXPECT_EQ(commandStore->stashedWorkspace(), std::nullopt);
        EXPECT_EQ(commandStore->profiles().back().id, saved->id);
        newAlerts();
        auto calls = hooks.take();
        EXPECT_EQ(calls.size(), reveal ? 1u : 0u);
    }

    // A handler answers in place of the alert.
    std::vector<std::string> asked;
    commands->setConfirmPromoteStashHandler([&](const std::string& name) {
        asked.push_back(name);
        return false;
    });
    commandStore->setStashedWorkspace(stashNamed("Desk"));
    EXPECT_FALSE(TestRuntime::run([&]() -> Task<bool> {
        auto promoting = commands->promoteStash();
        co_return co_await std::move(promoting);
    }));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(newAlerts().empty());
}

// The question names the note only when the note holds text: white space of any kind, as the note editor trims
// it, is no note.
TEST_F(StashCommands, TheSaveQuestionMentionsOnlyANoteWithText) {
    struct Case {
        const char* note;
        bool mentioned;
    };
    const Case cases[] = {
        {"", false},
        {" \n\t ", false},
        {"\u00A0", false},
        {"\u2028\u00A0\u3000", false},
        {"\u00A0Lunch\u2028", true},
        {"Back at 3", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.note);
        commandStore->setStashedWorkspace(stashNamed("Desk", test.note));
        presenter->answerNextAlertWithButton("Cancel");
        EXPECT_FALSE(TestRuntime::run([&]() -> Task<bool> {
            auto promoting = commands->promoteStash();
            co_return co_await std::move(promoting);
        }));
        auto alerts = newAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].ends_with("The note will be discarded."), test.mentioned) << alerts[0];
    }
}

TEST_F(StashCommands, ThePanelsOpenForTheStore) {
    commands->editStashNote();
    commands->showStashConfirmation();
    commandStore->setStashedWorkspace(stashNamed("Desk"));
    commands->editStashNote();
    EXPECT_EQ(hooks.take(), (Strings{"stash panel", "note editor"}));
}

} // namespace StashCommandsTests
