/*
 * Tests the wiring between the workspace controller and the stash panels: registration installs
 * the hooks, the controller or the hooks open and close panels owned by shared window controllers,
 * and the confirmation form's button saves the stash through the controller. Those shared objects
 * and static handlers outlive a test, so the fixture registers them before each one and undoes
 * that afterwards.
 */
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/StashViews/StashConfirmationWindowController.hpp"
#include "Workspace/StashViews/StashEditNoteWindowController.hpp"
#include "Workspace/StashViews/StashViewsRegistration.hpp"
#include "Workspace/tests/StashPanelsTesting.hpp"

#include <QPushButton>

#include <gtest/gtest.h>

namespace StashViewsRegistrationTests {

using namespace StashPanelsTesting;
using Workspace::StashConfirmationWindowController;
using Workspace::StashEditNoteWindowController;

class StashViewsRegistration : public StashPanelMac {
protected:
    StashViewsRegistration() {
        Workspace::WorkspaceController::registerFactory();
        Workspace::registerStashViews();
    }
    // The order matters: panels are closed first, then the main actor is drained so that work left
    // by closing does not run after the hooks are gone, and only then are the hooks and the two
    // static handlers cleared for the next test.
    ~StashViewsRegistration() override {
        StashConfirmationWindowController::shared()->close();
        StashEditNoteWindowController::shared()->close();
        Concurrency::MainActor::shared().drain();
        Workspace::WorkspaceUIHooks::resetAll();
        Workspace::StashConfirmationView::setSaveStashAsWorkspace(nullptr);
        WorkspaceStasher::setReturnNotePresenter(nullptr);
    }
    // Null when no panel is open or its content is something else. Looked up again on each call;
    // the raw pointer does not keep the form alive, so use it only while the panel is open.
    static Workspace::StashConfirmationView* form() {
        auto panel = StashConfirmationWindowController::shared()->panel();
        auto* hosting = panel ? dynamic_cast<NSHostingView*>(NSWindowContentView(*panel)) : nullptr;
        return hosting ? dynamic_cast<Workspace::StashConfirmationView*>(hosting->rootView()) : nullptr;
    }
    // Uses applyStashedWorkspace because it also works on a store whose stash file cannot be
    // written, which the failing case below relies on.
    static void putStash(const std::shared_ptr<WorkspaceStore>& on) {
        on->applyStashedWorkspace(
            StashedWorkspace{WorkspaceTesting::emptyProfile("Stash"), "note", Foundation::Date{7000}});
    }
};

TEST_F(StashViewsRegistration, TheControllersHooksOpenAndCloseTheSharedPanels) {
    run([&]() -> Task<void> {
        putStash(store);
        Workspace::WorkspaceUIHooks::showStashConfirmation(store);
        // Held here so that its visibility can still be checked after the controller has let go of
        // it.
        auto confirmation = StashConfirmationWindowController::shared()->panel();
        // The usual ASSERT macros contain a plain return, which a coroutine may not have.
        CO_ASSERT_TRUE(confirmation != nullptr);
        EXPECT_TRUE(confirmation->isVisible());
        Workspace::WorkspaceUIHooks::closeStashConfirmation();
        co_await settle();
        EXPECT_EQ(StashConfirmationWindowController::shared()->panel(), nullptr);
        EXPECT_FALSE(confirmation->isVisible());

        store->controller()->editStashNote();
        auto editor = StashEditNoteWindowController::shared()->panel();
        CO_ASSERT_TRUE(editor != nullptr);
        EXPECT_TRUE(editor->isVisible());
        // Closing the note editor closes a confirmation panel too.
        Workspace::WorkspaceUIHooks::showStashConfirmation(store);
        store->controller()->closeStashNoteEditor();
        co_await settle();
        EXPECT_EQ(StashEditNoteWindowController::shared()->panel(), nullptr);
        EXPECT_EQ(StashConfirmationWindowController::shared()->panel(), nullptr);
    });
}

TEST_F(StashViewsRegistration, SaveAsWorkspaceGoesThroughTheControllerDeclinedSavedOrFailing) {
    // A store whose stash file nobody can remove, root included: saving the stash as a workspace fails.
    auto failing = makeStore(Foundation::URL::fileURLWithPath("/proc/self/status"));
    struct Case {
        const char* name;
        std::shared_ptr<WorkspaceStore> on;
        bool answer;
        bool stashKept;
        bool toasted;
    };
    const Case cases[] = {
        {"declined", store, false, true, false},
        {"failing", failing, true, true, true},
        {"saved", store, true, false, false},
    };
    for (const auto& test : cases) {
        // The rows share one provider, so toasts of an earlier row would otherwise count for the
        // next.
        provider->toasts.clear();
        run([&]() -> Task<void> {
            putStash(test.on);
            // Stands in for the user's answer and must be set before the click, which asks the
            // question.
            test.on->controller()->setConfirmPromoteStashHandler([&](const std::string&) { return test.answer; });
            StashConfirmationWindowController::shared()->show(test.on);
            co_await settle();
            CO_ASSERT_TRUE(form() != nullptr);
            EXPECT_EQ(form()->confirmTitle(), QStringLiteral("Replace Stash")) << test.name;
            form()->saveAsWorkspaceButton()->click();
            co_await settle();
            EXPECT_EQ(test.on->stashedWorkspace().has_value(), test.stashKept) << test.name;
            // isVisibleTo asks whether the block itself is hidden within the form, whatever the
            // state of the window around it.
            EXPECT_EQ(form()->existingStashBlock()->isVisibleTo(form()), test.stashKept) << test.name;
            // The title follows the stash: once it has been saved as a workspace there is nothing
            // left to replace, so the open form changes to "Stash".
            EXPECT_EQ(form()->confirmTitle(), QString::fromUtf8(test.stashKept ? "Replace Stash" : "Stash")) << test.name;
            EXPECT_EQ(!provider->toasts.empty(), test.toasted) << test.name;
            // Closed and settled so that the next row starts without this row's panel.
            StashConfirmationWindowController::shared()->close();
            co_await settle();
        });
    }
}

} // namespace StashViewsRegistrationTests
