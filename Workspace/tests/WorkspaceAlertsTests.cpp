/*
 * Checks the workspace prompts by letting a test presenter record the alerts they raise and press
 * a chosen button. The first test walks a table: it presses each button in turn, reads the
 * prompt's answer as text, then compares the recorded alert with the expected wording, style,
 * buttons and parent window. ButtonLook turns live buttons into plain values for that comparison.
 * The other tests cover a window that already shows a sheet and messages that nobody waits on. In
 * the table test the answer must be set before the prompt runs.
 */
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Workspace/tests/ControllerTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceAlertsTests {

using namespace ControllerTesting;
using Concurrency::TestRuntime;
using Strings = std::vector<std::string>;

// Expected buttons are written as brace lists, so the field order matters: title, key,
// destructive, enabled. Leaving out the last two means an ordinary enabled button, as in
// {"Cancel", "\x1b"}.
struct ButtonLook {
    std::string title;
    std::string key;
    bool destructive = false;
    bool enabled = true;
    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ButtonLook. Return and Escape are spelled out because they are control characters that would
// garble a failure message. {"Discard", "", true} prints as "Discard key: destructive".
void PrintTo(const ButtonLook& button, std::ostream* out) {
    *out << button.title << " key:"
         << (button.key == "\r"     ? "Return"
             : button.key == "\x1b" ? "Escape"
                                    : button.key)
         << (button.destructive ? " destructive" : "") << (button.enabled ? "" : " disabled");
}

std::vector<ButtonLook> looksOf(const NSAlert& alert) {
    std::vector<ButtonLook> looks;
    for (const auto& button : alert.buttons()) {
        looks.push_back(
            {button->title(), button->keyEquivalent(), button->hasDestructiveAction(), button->isEnabled()});
    }
    return looks;
}

std::string decisionText(UnsavedChangesDecision decision) {
    switch (decision) {
    case UnsavedChangesDecision::save:
        return "save";
    case UnsavedChangesDecision::discard:
        return "discard";
    case UnsavedChangesDecision::cancel:
        return "cancel";
    }
    // Reached only by a value outside the cases above; the text matches no expected answer, so the
    // comparison fails.
    return "?";
}

using WorkspaceAlerts = ControllerMac;

TEST_F(WorkspaceAlerts, EachAlertShowsItsTextsAndButtonsAndMapsItsAnswers) {
    auto window = std::make_shared<NSWindow>(CGRectMake(100, 100, 400, 300), NSWindowStyleMaskTitled);
    window->orderFront();
    auto profile = WorkspaceTesting::emptyProfile("Office");
    struct Case {
        std::string name;
        // Held as a function because every button needs a fresh prompt. The lambdas use window,
        // profile and boolText of this test by reference, so those must outlive the table.
        std::function<Task<std::string>()> ask;
        NSAlertStyle style;
        std::string message;
        std::string informative;
        // Serves twice: as the look the alert must have and as the list of buttons to press. The
        // answers need an entry for each button, since they are read at the same index.
        std::vector<ButtonLook> buttons;
        // The answer for each button, in order.
        Strings answers;
        bool sheet = false;
    };
    auto boolText = [](bool value) { return std::string(value ? "true" : "false"); };
    std::vector<Case> cases{
        {"save prompt",
         [&]() -> Task<std::string> {
             auto asking = promptSaveChanges("Office", true, window);
             auto answer = co_await std::move(asking);
             co_return decisionText(answer);
         },
         NSAlertStyle::warning,
         "Save changes to \"Office\"?",
         "Your changes will be lost if you don't save them.",
         {{"Save", "\r"}, {"Cancel", "\x1b"}, {"Discard", "", true}},
         {"save", "cancel", "discard"},
         true},
        {"save prompt that cannot save",
         [&]() -> Task<std::string> {
             // With saving ruled out, Save stays in place and keeps Return but is disabled. Its
             // entry in the answers is "cancel" because the loop below presses Cancel in its
             // stead.
             auto asking = promptSaveChanges("Office", false, window);
             auto answer = co_await std::move(asking);
             co_return decisionText(answer);
         },
         NSAlertStyle::warning,
         "Save changes to \"Office\"?",
         "Your changes will be lost if you don't save them.",
         {{"Save", "\r", false, false}, {"Cancel", "\x1b"}, {"Discard", "", true}},
         {"cancel", "cancel", "discard"},
         true},
        {"discard prompt",
         [&]() -> Task<std::string> {
             // Cancel comes first here, so the second button is the one that yields true.
             auto asking = confirmDiscardChanges("Office", window);
             auto answer = co_await std::move(asking);
             co_return boolText(answer);
         },
         NSAlertStyle::warning,
         "Discard changes to \"Office\"?",
         "Your unsaved changes will be discarded.",
         {{"Cancel", "\x1b"}, {"Discard", "", true}},
         {"false", "true"},
         true},
        {"delete",
         [&]() -> Task<std::string> {
             auto asking = confirmDeleteWorkspace(profile);
             auto answer = co_await std::move(asking);
             co_return boolText(answer);
         },
         NSAlertStyle::warning,
         "Delete \"Office\"?",
         "This cannot be undone.",
         {{"Delete", "\r"}, {"Cancel", "\x1b"}},
         {"true", "false"}},
        {"resume",
         [&]() -> Task<std::string> {
             auto asking = confirmResumeStash();
             auto answer = co_await std::move(asking);
             co_return boolText(answer);
         },
         NSAlertStyle::informational,
         "Resume Stashed Workspace?",
         "",
         {{"Resume", "\r"}, {"Cancel", "\x1b"}},
         {"true", "false"}},
        {"promote with a note",
         [&]() -> Task<std::string> {
             // The flag adds the sentence about the note; the next case passes false and expects
             // the same text without it.
             auto asking = confirmPromoteStash("Desk", true);
             auto answer = co_await std::move(asking);
             co_return boolText(answer);
         },
         NSAlertStyle::informational,
         "Save as Workspace?",
         "This will create a workspace named \"Desk\" and clear the current stash. The note will be "
         "discarded.",
         {{"Save as Workspace", "\r"}, {"Cancel", "\x1b"}},
         {"true", "false"}},
        {"promote",
         [&]() -> Task<std::string> {
             auto asking = confirmPromoteStash("Desk", false);
             auto answer = co_await std::move(asking);
             co_return boolText(answer);
         },
         NSAlertStyle::informational,
         "Save as Workspace?",
         "This will create a workspace named \"Desk\" and clear the current stash.",
         {{"Save as Workspace", "\r"}, {"Cancel", "\x1b"}},
         {"true", "false"}},
        {"clear",
         [&]() -> Task<std::string> {
             auto asking = confirmClearStash();
             auto answer = co_await std::move(asking);
             co_return boolText(answer);
         },
         NSAlertStyle::warning,
         "Clear Stash?",
         "The stashed workspace snapshot and note will be permanently removed.",
         {{"Clear Stash", "\r", true}, {"Cancel", "\x1b"}},
         {"true", "false"}},
        {"merge",
         [&]() -> Task<std::string> {
             auto asking = confirmMergeOfflineDisplays({"Projector", "Studio"});
             auto answer = co_await std::move(asking);
             co_return boolText(answer);
         },
         NSAlertStyle::informational,
         "Offline Display Detected",
         "The stashed workspace includes disconnected display(s) (Projector, Studio). Merge their desktops "
         "into the "
         "current main display?",
         {{"Merge to Main Display", "\r"}, {"Cancel", "\x1b"}},
         {"true", "false"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (std::size_t index = 0; index < test.buttons.size(); ++index) {
            // The presenter keeps the alerts of earlier rounds, so only growth by one shows that
            // this prompt raised exactly one alert.
            auto before = presenter->alerts().size();
            // A disabled button cannot be pressed: Escape answers instead.
            presenter->answerNextAlertWithButton(test.buttons[index].enabled ? test.buttons[index].title
                                                                             : "Cancel");
            auto answer = TestRuntime::run(test.ask);
            EXPECT_EQ(answer, test.answers[index]) << "button " << index;
            // Fatal on purpose: without a new alert, back() would give an older one or read an
            // empty list.
            ASSERT_EQ(presenter->alerts().size(), before + 1);
            const auto& request = presenter->alerts().back();
            EXPECT_EQ(request.alert->messageText(), test.message);
            EXPECT_EQ(request.alert->informativeText(), test.informative);
            EXPECT_EQ(request.alert->alertStyle(), test.style);
            EXPECT_EQ(looksOf(*request.alert), test.buttons);
            EXPECT_EQ(request.sheetParent, test.sheet ? window : nullptr);
        }
    }
}

TEST_F(WorkspaceAlerts, AWindowThatShowsASheetAlreadyGetsTheNegativeAnswerAtOnce) {
    auto window = std::make_shared<NSWindow>(CGRectMake(100, 100, 400, 300), NSWindowStyleMaskTitled);
    window->orderFront();
    TestRuntime::run([&]() -> Task<void> {
        // Spawned rather than awaited, because this prompt has no scripted answer and stays open
        // until the test responds to it below.
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(), [window]() -> Task<bool> {
            auto asking = confirmDiscardChanges("Office", window);
            co_return co_await std::move(asking);
        });
        co_await advance(0.1);
        // The plain ASSERT macros use a return statement, which a coroutine may not contain, hence
        // the coroutine form.
        CO_ASSERT_EQ(presenter->alerts().size(), 1u);
        EXPECT_NE(window->attachedSheet(), nullptr);

        // With the sheet still attached, the next two prompts must finish by themselves; the
        // unchanged count of one afterwards shows that they raised no alert.
        auto prompting = promptSaveChanges("Office", true, window);
        EXPECT_EQ(co_await std::move(prompting), UnsavedChangesDecision::cancel);
        auto discarding = confirmDiscardChanges("Office", window);
        EXPECT_FALSE(co_await std::move(discarding));
        EXPECT_EQ(presenter->alerts().size(), 1u);

        // The second button of the discard prompt is Discard, so the first task ends with true,
        // which also shows that the refused prompts left it undisturbed.
        presenter->alerts()[0].alert->respond(NSAlertSecondButtonReturn);
        auto discarded = co_await first.value();
        EXPECT_TRUE(discarded);
    });
}

TEST_F(WorkspaceAlerts, MessagesOfTheStandaloneProviderAreAlertsWithOneButton) {
    DefaultWorkspaceEnvironmentProvider standalone;
    standalone.showToast("Something went wrong.");
    showWorkspaceAlert("Another message.");
    // Nothing above is awaited, so the work queued on the main actor is run before the alerts are
    // counted.
    Concurrency::MainActor::shared().drain();
    ASSERT_EQ(presenter->alerts().size(), 2u);
    for (const auto& request : presenter->alerts()) {
        EXPECT_EQ(request.alert->alertStyle(), NSAlertStyle::warning);
        EXPECT_EQ(looksOf(*request.alert), (std::vector<ButtonLook>{{"OK", "\r"}}));
        // No button was pressed, so both alerts are still up; the second did not wait for the
        // first to close.
        EXPECT_TRUE(request.alert->isShown());
    }
    EXPECT_EQ(alertTexts(), (Strings{"Something went wrong.", "Another message."}));
}

} // namespace WorkspaceAlertsTests
