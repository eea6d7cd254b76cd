#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"

#include "Platform/AppKit/Views/NSTextField.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QVBoxLayout>

namespace WorkspaceProfilesViewModelTests {

using namespace ProfilesEditorTesting;
using Concurrency::Task;
using Foundation::UUID;

class WorkspaceProfilesViewModel : public ProfilesEditorTest {};

// Content whose first responder will not resign.
class RefusesToResign final : public NSWindowContent {
public:
    bool resignFirstResponder() override { return false; }
};

StashedWorkspace someStash() { return StashedWorkspace{emptyProfile("Stash"), "", Foundation::Date{1}}; }

TEST_F(WorkspaceProfilesViewModel, SelectionFollowsTheStore) {
    onTheVirtualClock([this]() -> Task<void> {
        {
            auto empty = makeModel();
            EXPECT_FALSE(empty->selectedProfileID());
            EXPECT_FALSE(empty->editingProfile());
        }
        storeProfiles();
        auto unknown = makeModel(UUID());
        EXPECT_EQ(unknown->selectedProfileID(), work.id) << "an unknown id starts on the first profile";
        EXPECT_EQ(unknown->editingProfile(), work);
        EXPECT_FALSE(unknown->availableDisplays().empty());

        struct Case {
            const char* name;
            bool edited;
            bool keepsCopy;
        };
        for (const auto& c : {Case{"an unedited copy stays on screen", false, true},
                              Case{"an edited copy stays on screen", true, true}}) {
            store->setProfiles({work, home}, false);
            auto model = makeModel(work.id);
            if (c.edited) {
                model->recordEdit(renamed(work, "Edited"));
            }
            store->setProfiles({home}, false);
            model->reconcileSelection();
            EXPECT_TRUE(model->hasUnsavedChanges()) << c.name;
            EXPECT_EQ(model->selectedProfileID(), work.id) << c.name;
            EXPECT_EQ(model->editingProfile()->id, work.id) << c.name;
        }

        // The stash row holds while a stash exists, even when the selected profile vanished.
        store->setProfiles({work, home}, false);
        store->applyStashedWorkspace(someStash());
        auto model = makeModel(work.id);
        model->selectStash();
        EXPECT_TRUE(model->isStashSelected());
        store->setProfiles({home}, false);
        model->reconcileSelection();
        EXPECT_TRUE(model->isStashSelected());
        EXPECT_EQ(model->selectedProfileID(), work.id);
        // Cleared stash: back to the profiles; the copy of the vanished profile still stays.
        store->applyStashedWorkspace(std::nullopt);
        model->reconcileSelection();
        EXPECT_FALSE(model->isStashSelected());
        EXPECT_EQ(model->selectedProfileID(), work.id);
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, PreferencePagesAndStash) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        store->applyStashedWorkspace(someStash());
        auto model = makeModel();
        model->selectStash();
        model->selectPreference("general");
        EXPECT_EQ(model->selectedPreferenceID(), "general");
        EXPECT_FALSE(model->isStashSelected()) << "a page clears the stash row";
        model->selectPreference(std::nullopt);
        EXPECT_EQ(model->lastSelectedPreferenceID(), "general") << "nil only leaves the page";

        EXPECT_TRUE(model->requestDelete(work.id));
        model->selectPreference("other");
        EXPECT_FALSE(model->selectedPreferenceID()) << "no page while a delete waits";
        model->cancelPendingDelete();

        // A window whose first responder refuses to give up (text editing does not end) keeps the page.
        sheetWindow->setContent(std::make_shared<RefusesToResign>());
        model->selectPreference("other");
        sheetWindow->setContent(nullptr);
        EXPECT_FALSE(model->selectedPreferenceID());

        store->applyStashedWorkspace(std::nullopt);
        model->selectStash();
        EXPECT_FALSE(model->isStashSelected()) << "no stash, no stash row";
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, AddsConnectedDisplays) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel();
        auto connected = WorkspaceDisplaySnapshot::currentDisplays();
        EXPECT_EQ(connected.size(), 2u);
        if (connected.size() != 2) {
            co_return;
        }
        const auto& builtIn = connected[0].displayIdentifier;
        struct Case {
            const char* name;
            std::string identifier;
            std::size_t displaysAfter;
        };
        WorkspaceProfile profile = home;
        model->addDisplay(builtIn, profile);
        EXPECT_EQ(profile.displays.size(), 1u);
        if (profile.displays.size() != 1) {
            co_return;
        }
        EXPECT_EQ(profile.displays[0].desktops.size(), 2u) << "two regular desktops; the full-screen one is left out";
        for (const auto& c : {Case{"already there", builtIn, 1}, Case{"not connected", "ELSEWHERE", 1},
                              Case{"empty identifier", "", 1}}) {
            auto before = profile;
            model->addDisplay(c.identifier, profile);
            EXPECT_EQ(profile, before) << c.name;
        }
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, NotifiesOnlyRealChanges) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel();
        int changes = 0;
        Observation::withObservationTracking(
            [&] {
                (void)model->availableDisplays();
                (void)model->editingProfile();
                (void)model->selectedProfileID();
                (void)model->errorMessage();
            },
            [&] { ++changes; });
        model->refreshAvailableSpaces();
        model->reconcileSelection();
        model->selectProfile(work.id);
        model->recordEdit(*model->editingProfile());
        EXPECT_EQ(changes, 0);
        model->recordEdit(renamed(work, "W"));
        EXPECT_EQ(changes, 1);
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, History) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel();
        // Three typed characters are one step.
        for (auto name : {"WorkA", "WorkAB", "WorkABC"}) {
            model->recordEdit(renamed(*model->editingProfile(), name));
        }
        EXPECT_EQ(model->undoStack().size(), 1u);
        model->undo();
        EXPECT_EQ(model->editingProfile()->name, "Work");
        model->redo();
        EXPECT_EQ(model->editingProfile()->name, "WorkABC");

        // A symbol edit ends the run: the next name edit is a new step, the one after merges into it.
        auto symbol = *model->editingProfile();
        symbol.sfsymbol = "star";
        model->recordEdit(symbol);
        model->recordEdit(renamed(*model->editingProfile(), "N1"));
        model->recordEdit(renamed(*model->editingProfile(), "N2"));
        EXPECT_EQ(model->undoStack().size(), 3u);

        // An equal edit records nothing and keeps the redo stack.
        model->undo();
        model->recordEdit(*model->editingProfile());
        EXPECT_EQ(model->redoStack().size(), 1u);

        // At most 100 steps; the oldest goes.
        for (int i = 0; i < 101; ++i) {
            auto edited = *model->editingProfile();
            edited.restoreMode = i % 2 ? WorkspaceRestoreMode::full : WorkspaceRestoreMode::partial;
            edited.launchMissingWindows = i % 3 == 0;
            edited.sfsymbol = "symbol" + std::to_string(i);
            model->recordEdit(edited);
        }
        EXPECT_EQ(model->undoStack().size(), Workspace::WorkspaceProfilesViewModel::undoLimit);
        EXPECT_TRUE(model->redoStack().empty());
        EXPECT_EQ(model->undoStack().front().sfsymbol, "symbol0") << "the oldest entries were dropped";
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, FocusWindowAndValidation) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel();
        auto assignedWindow = work.bindings[0].windows[0].uuid;
        auto poolWindow = work.bindings[1].windows[0].uuid;
        struct Case {
            const char* name;
            UUID focus;
            std::optional<UUID> kept;
        };
        for (const auto& c : {Case{"a window of an assigned layout", assignedWindow, assignedWindow},
                              Case{"a window of a pool layout", poolWindow, std::nullopt},
                              Case{"no window of the profile", UUID(), std::nullopt}}) {
            auto edited = work;
            edited.focusWindowID = c.focus;
            model->selectProfile(work.id);
            model->recordEdit(edited);
            EXPECT_EQ(model->editingProfile()->focusWindowID, c.kept) << c.name;
        }

        // Unassigning the focus window's layout clears it in the same step; Undo brings it back.
        auto focused = work;
        focused.focusWindowID = assignedWindow;
        model->selectProfile(work.id);
        model->recordEdit(focused);
        auto unassigned = *model->editingProfile();
        unassigned.assign(work.bindings[0].id, std::nullopt);
        model->recordEdit(unassigned);
        EXPECT_FALSE(model->editingProfile()->focusWindowID);
        model->undo();
        EXPECT_EQ(model->editingProfile()->focusWindowID, assignedWindow);

        // Another profile already restores on this display: the edit is refused with the store's text.
        auto homeOnDisplay = home;
        homeOnDisplay.restoreOnDisplayConnection = "DISPLAY-A";
        store->setProfiles({work, homeOnDisplay}, false);
        auto before = *model->editingProfile();
        auto conflicting = before;
        conflicting.restoreOnDisplayConnection = "DISPLAY-A";
        model->recordEdit(conflicting);
        EXPECT_EQ(model->editingProfile(), before);
        auto message = model->errorMessage().value_or("");
        EXPECT_NE(message.find("Cannot enable automatic restore: "), std::string::npos) << message;
        EXPECT_NE(message.find("“Home”"), std::string::npos) << message;
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, Saving) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel();
        struct Case {
            const char* name;
            std::string profileName;
            std::optional<std::string> symbol;
            bool saved;
            std::string storedName;
            std::optional<std::string> storedSymbol;
        };
        for (const auto& c : {Case{"a blank name", "   ", std::nullopt, false, "Work", std::nullopt},
                              Case{"names and symbols are trimmed", "  Office \n", " star ", true, "Office", "star"},
                              Case{"a blank symbol is none", "Office", "  ", true, "Office", std::nullopt}}) {
            auto edited = *model->editingProfile();
            edited.name = c.profileName;
            edited.sfsymbol = c.symbol;
            model->recordEdit(edited);
            EXPECT_EQ(model->saveEditingProfile(), c.saved) << c.name;
            EXPECT_EQ(store->profiles()[0].name, c.storedName) << c.name;
            EXPECT_EQ(store->profiles()[0].sfsymbol, c.storedSymbol) << c.name;
            EXPECT_FALSE(model->errorMessage()) << c.name;
            if (c.saved) {
                EXPECT_FALSE(model->hasUnsavedChanges()) << c.name;
                EXPECT_TRUE(model->undoStack().empty()) << c.name;
            }
        }

        // The stored profile was deleted elsewhere.
        model->recordEdit(renamed(*model->editingProfile(), "Gone"));
        store->setProfiles({home}, false);
        EXPECT_FALSE(model->canSaveEditingProfile());
        EXPECT_FALSE(model->saveEditingProfile());
        EXPECT_EQ(model->errorMessage(), "Cannot update workspace: profile no longer exists.");
        EXPECT_EQ(model->editingProfile()->name, "Gone") << "the copy is kept";
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, StoreErrorKeepsTheCopy) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel();
        auto edited = *model->editingProfile();
        edited.restoreOnDisplayConnection = "DISPLAY-B";
        model->recordEdit(edited);
        // Meanwhile another profile took the display.
        auto homeOnDisplay = home;
        homeOnDisplay.restoreOnDisplayConnection = "DISPLAY-B";
        store->setProfiles({work, homeOnDisplay}, false);
        EXPECT_FALSE(model->saveEditingProfile());
        EXPECT_TRUE(model->errorMessage());
        EXPECT_EQ(model->editingProfile(), edited);
        EXPECT_EQ(model->undoStack().size(), 1u);
        EXPECT_EQ(store->profiles()[0], work);
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, LeavingWithUnsavedEdits) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        struct Case {
            const char* name;
            UnsavedChangesDecision answer;
            bool left;
            std::string storedName;
        };
        for (const auto& c : {Case{"discard", UnsavedChangesDecision::discard, true, "Work"},
                              Case{"cancel", UnsavedChangesDecision::cancel, false, "Work"},
                              Case{"save", UnsavedChangesDecision::save, true, "Edited"}}) {
            store->setProfiles({work, home}, false);
            prompt.answers = {c.answer};
            prompt.requests.clear();
            auto model = makeModel(work.id);
            model->recordEdit(renamed(work, "Edited"));
            co_await model->requestSelectProfile(home.id);
            EXPECT_EQ(prompt.requests.size(), 1u) << c.name;
            if (prompt.requests.size() == 1) {
                EXPECT_EQ(prompt.requests[0].name, "Edited") << c.name;
                EXPECT_TRUE(prompt.requests[0].canSave) << c.name;
            }
            EXPECT_EQ(model->selectedProfileID(), c.left ? home.id : work.id) << c.name;
            EXPECT_EQ(model->editingProfile()->name, c.left ? "Home" : "Edited") << c.name;
            EXPECT_EQ(model->undoStack().size(), c.left ? 0u : 1u) << c.name;
            EXPECT_EQ(store->profiles()[0].name, c.storedName) << c.name;
            EXPECT_FALSE(model->isHandlingLeave()) << c.name;
        }

        // Saving fails (blank name): the user stays.
        store->setProfiles({work, home}, false);
        prompt.answers = {UnsavedChangesDecision::save};
        auto model = makeModel(work.id);
        model->recordEdit(renamed(work, " "));
        co_await model->requestSelectProfile(home.id);
        EXPECT_EQ(model->selectedProfileID(), work.id);
        EXPECT_FALSE(prompt.requests.back().canSave);

        // The selected row while a page covers it: back to the profile without asking.
        auto asked = prompt.requests.size();
        model->selectPreference("general");
        co_await model->requestSelectProfile(work.id);
        EXPECT_FALSE(model->selectedPreferenceID());
        EXPECT_EQ(prompt.requests.size(), asked);
    });
}

TEST_F(WorkspaceProfilesViewModel, StashRowRequests) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        store->applyStashedWorkspace(someStash());
        auto model = makeModel(work.id);
        model->recordEdit(renamed(work, "Edited"));
        model->selectStash();
        co_await model->requestSelectStash();
        EXPECT_TRUE(prompt.requests.empty()) << "the stash already shows";
        model->selectPreference("general");
        prompt.answers = {UnsavedChangesDecision::cancel};
        co_await model->requestSelectStash();
        EXPECT_EQ(prompt.requests.size(), 1u) << "a page over the stash: asked first";
        EXPECT_EQ(model->selectedPreferenceID(), "general");
        prompt.answers = {UnsavedChangesDecision::discard};
        co_await model->requestSelectStash();
        EXPECT_TRUE(model->isStashSelected());
        EXPECT_FALSE(model->selectedPreferenceID());
    });
}

// A page asked for by its name, short (held inside the string) and long (on the heap), with and without edits
// waiting: the page is the one named, and it is remembered as the last one.
TEST_F(WorkspaceProfilesViewModel, PageRequests) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel(work.id);
        for (const std::string page : {"general", "spaceContinuity", "a page whose name is longer than a short string"}) {
            co_await model->requestSelectPreference(page);
            EXPECT_EQ(model->selectedPreferenceID(), page);
            EXPECT_EQ(model->lastSelectedPreferenceID(), page);
        }
        co_await model->requestSelectProfile(work.id);
        model->recordEdit(renamed(work, "Edited"));
        prompt.answers = {UnsavedChangesDecision::cancel};
        co_await model->requestSelectPreference("about");
        EXPECT_FALSE(model->selectedPreferenceID()) << "cancelled: the profile stays";
        prompt.answers = {UnsavedChangesDecision::discard};
        co_await model->requestSelectPreference("about");
        EXPECT_EQ(model->selectedPreferenceID(), "about");
        EXPECT_EQ(model->lastSelectedPreferenceID(), "about");
        EXPECT_EQ(prompt.requests.size(), 2u);
    });
}

TEST_F(WorkspaceProfilesViewModel, PromptOutcomesThatChangeNothing) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel(work.id);
        model->recordEdit(renamed(work, "Edited"));

        // The copy changed while the prompt was open: nothing happens, even for Discard.
        prompt.answers = {UnsavedChangesDecision::discard};
        prompt.whileOpen = [&] { model->recordEdit(renamed(*model->editingProfile(), "Edited again")); };
        co_await model->requestSelectProfile(home.id);
        prompt.whileOpen = {};
        EXPECT_EQ(model->selectedProfileID(), work.id);
        EXPECT_EQ(model->editingProfile()->name, "Edited again");

        // A second leave and undo while the prompt is open do nothing; a cancelled task leaves everything.
        prompt.answers = {UnsavedChangesDecision::discard};
        prompt.delay = Concurrency::seconds(5);
        auto pending = Concurrency::spawn(Concurrency::MainActor::shared(), [model, this]() -> Task<void> {
            co_await model->requestSelectProfile(home.id);
        });
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_TRUE(model->isHandlingLeave());
        EXPECT_FALSE(co_await model->resolveUnsavedChanges([] {}));
        model->undo();
        EXPECT_EQ(model->editingProfile()->name, "Edited again");
        pending.cancel();
        co_await pending.value();
        prompt.delay = Concurrency::Duration::zero();
        EXPECT_EQ(model->selectedProfileID(), work.id);
        EXPECT_EQ(model->editingProfile()->name, "Edited again");
        EXPECT_FALSE(model->isHandlingLeave());

        // While a delete waits, no leave starts.
        EXPECT_TRUE(model->requestDelete(home.id));
        auto before = prompt.requests.size();
        EXPECT_FALSE(co_await model->resolveUnsavedChanges([] {}));
        EXPECT_EQ(prompt.requests.size(), before);
    });
}

TEST_F(WorkspaceProfilesViewModel, DefaultPromptNeedsAWindow) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        NSScriptedPresenter::Installation presenter;
        auto model = Workspace::WorkspaceProfilesViewModel::make(store, work.id);
        model->recordEdit(renamed(work, "Edited"));
        bool closed = false;
        EXPECT_FALSE(co_await model->requestClose([&] { closed = true; })) << "no window: cancel";
        EXPECT_FALSE(closed);
        EXPECT_TRUE(presenter->alerts().empty());

        model->setPresentingWindow(sheetWindow);
        presenter->answerNextAlertWithButton("Cancel");
        EXPECT_FALSE(co_await model->requestClose([&] { closed = true; }));
        EXPECT_FALSE(closed) << "Cancel keeps the window open";
        EXPECT_EQ(presenter->alerts().size(), 1u);
        if (!presenter->alerts().empty()) {
            EXPECT_EQ(presenter->alerts()[0].sheetParent, sheetWindow);
        }

        presenter->answerNextAlertWithButton("Discard");
        EXPECT_TRUE(co_await model->requestClose([&] { closed = true; }));
        EXPECT_TRUE(closed);
        EXPECT_FALSE(model->hasUnsavedChanges());
    });
}

// A field of the window whose text may not end editing yet keeps the keys, and the model leaves nothing: no page
// is changed, reset or left while it refuses.
class RefusingDelegate final : public NSTextFieldDelegate {
public:
    bool controlTextShouldEndEditing(NSTextField&) override { return !refuses; }
    bool refuses = true;
};

TEST_F(WorkspaceProfilesViewModel, AFieldThatKeepsTheKeysStopsEveryLeave) {
    (void)TestSupport::qtApplication();
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        NSScriptedPresenter::Installation presenter;
        auto model = makeModel(work.id);
        auto* root = new QWidget();
        auto* field = new NSTextField(root);
        (new QVBoxLayout(root))->addWidget(field);
        RefusingDelegate delegate;
        field->setDelegate(&delegate);
        sheetWindow->setContent(std::make_shared<WidgetWindowContent>(root));
        CO_ASSERT_TRUE(NSWindowMakeFirstResponder(*sheetWindow, field));
        model->recordEdit(renamed(work, "Edited"));

        model->selectPreference(std::string("general"));
        EXPECT_FALSE(model->selectedPreferenceID()) << "the page stays";
        co_await model->resetEditingProfile();
        EXPECT_EQ(model->editingProfile()->name, "Edited") << "nothing reset";
        EXPECT_FALSE(co_await model->resolveUnsavedChanges([] {}));
        EXPECT_TRUE(presenter->alerts().empty()) << "nothing asked";
        EXPECT_TRUE(prompt.requests.empty());
        EXPECT_NE(field->currentEditor(), nullptr) << "still editing";

        delegate.refuses = false;
        model->selectPreference(std::string("general"));
        EXPECT_EQ(model->selectedPreferenceID(), std::optional<std::string>("general"));
        EXPECT_EQ(field->currentEditor(), nullptr) << "editing ended";
        field->setDelegate(nullptr);
        sheetWindow->setContent(nullptr);
    });
}

TEST_F(WorkspaceProfilesViewModel, ResetAsksFirst) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        NSScriptedPresenter::Installation presenter;
        auto model = makeModel(work.id);
        model->recordEdit(renamed(work, "Edited"));
        presenter->answerNextAlertWithButton("Cancel");
        co_await model->resetEditingProfile();
        EXPECT_EQ(model->editingProfile()->name, "Edited");
        presenter->answerNextAlertWithButton("Discard");
        co_await model->resetEditingProfile();
        EXPECT_EQ(model->editingProfile(), work);
        EXPECT_TRUE(model->undoStack().empty());
        EXPECT_EQ(presenter->alerts().size(), 2u);
        EXPECT_FALSE(model->isHandlingLeave());
        co_await model->resetEditingProfile();
        EXPECT_EQ(presenter->alerts().size(), 2u) << "nothing to reset: no prompt";
    });
}

TEST_F(WorkspaceProfilesViewModel, Deletion) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel(work.id);
        model->recordEdit(renamed(work, "Edited"));
        EXPECT_TRUE(model->requestDelete(UUID()));
        EXPECT_FALSE(model->pendingDeleteProfileID()) << "an unknown profile";
        EXPECT_TRUE(model->requestDelete(work.id));
        EXPECT_FALSE(model->requestDelete(home.id)) << "refused, not dropped unsaid";
        EXPECT_EQ(model->pendingDeleteProfileID(), work.id) << "one deletion at a time";
        model->confirmPendingDelete(home.id);
        EXPECT_EQ(store->profiles().size(), 2u) << "another id than the pending one";
        model->confirmPendingDelete(work.id);
        EXPECT_EQ(store->profiles().size(), 1u);
        EXPECT_EQ(model->selectedProfileID(), home.id);
        EXPECT_EQ(model->editingProfile(), home);
        EXPECT_TRUE(model->undoStack().empty());
        EXPECT_FALSE(model->pendingDeleteProfileID());
        co_return;
    });
}

// A deletion in the canvas removes the layout, its relationships and the focus window in one write: one step,
// and one Undo brings all of it back together.
TEST_F(WorkspaceProfilesViewModel, OneActionIsOneStep) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        auto model = makeModel(work.id);
        auto binding = model->profileBinding(work);
        auto focused = binding.get();
        focused.focusWindowID = work.bindings[0].windows[0].uuid;
        binding.set(focused);
        auto steps = model->undoStack().size();

        // Two writes inside a group (layouts added by a sheet, then placed by the row) are one step.
        {
            auto group = model->beginEditGroup();
            auto added = binding.get();
            added.bindings.push_back(layout(display("DISPLAY-A"), {window("com.example.notes")}));
            binding.set(added);
            auto placed = binding.get();
            auto desktop = placed.addDesktop(display("DISPLAY-A"));
            placed.assign(placed.bindings.back().id, desktop->id);
            binding.set(placed);
        }
        EXPECT_EQ(model->undoStack().size(), steps + 1);
        model->undo();
        EXPECT_EQ(model->editingProfile(), focused);
        EXPECT_EQ(model->editingProfile()->validRelationships(), focused.validRelationships());

        // After the group, each write is its own step again.
        binding.set(renamed(binding.get(), "One"));
        auto symbol = binding.get();
        symbol.sfsymbol = "star";
        binding.set(symbol);
        EXPECT_EQ(model->undoStack().size(), steps + 2);

        // A binding of another profile writes nothing.
        model->profileBinding(home).set(renamed(home, "Elsewhere"));
        EXPECT_EQ(model->editingProfile()->id, work.id);
        EXPECT_EQ(model->undoStack().size(), steps + 2);
        co_return;
    });
}

TEST_F(WorkspaceProfilesViewModel, DroppedEditsReleaseTheirWindows) {
    onTheVirtualClock([this]() -> Task<void> {
        storeProfiles();
        prompt.answers = {UnsavedChangesDecision::discard};
        auto model = makeModel(work.id);
        auto added = work;
        added.bindings.push_back(layout(display("DISPLAY-A"), {window("com.example.notes")}));
        model->recordEdit(added);
        auto storedWindow = work.bindings[0].windows[0].uuid;
        auto unsavedWindow = added.bindings.back().windows[0].uuid;
        registry->replaceWindowIDs(work.id, {{storedWindow, 41}, {unsavedWindow, 42}});
        co_await model->requestSelectProfile(home.id);
        auto mapped = registry->windowIDs(work.id);
        EXPECT_EQ(mapped.count(storedWindow), 1u);
        EXPECT_EQ(mapped.count(unsavedWindow), 0u) << "the discarded layout's window is released";
    });
}

} // namespace WorkspaceProfilesViewModelTests
