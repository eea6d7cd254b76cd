/*
 * Checks what a resume does around the restore, with the restore itself answered by the test. The
 * fixture's callback records the profile it is handed and then throws restoreError or returns
 * restoreResult, so a test sets those up, stores a stash, resumes, and reads restored, notes and
 * the store. Offline displays are folded into a connected one before the restore; handing windows
 * back, clearing the stash and showing the note depend on its result. The last two tests call the
 * stasher's static functions directly, without the fixture.
 */
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/tests/StashTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceStasherResumeTests {

using namespace StashTesting;
using Concurrency::TestRuntime;
using LiveCaptureTesting::failureOf;
using WorkspaceTesting::display;

// The code and the outcome are the same whatever the severity, so a test that uses this varies the
// severity alone.
WorkspaceRestoreIssue issueOf(WorkspaceRestoreIssueSeverity severity) {
    return WorkspaceRestoreIssue(severity, WorkspaceRestoreIssueCode::unexpectedFailure,
                                 WorkspaceRestoreIssueOutcome::failed);
}

// Lists a display's desktops by the names a test gave their ids, with "?" for an id it did not
// name. The search goes on after a match, so a display listed twice would show all its desktops in
// the result.
std::vector<std::string> desktopOrder(const WorkspaceProfile& profile, const std::string& displayIdentifier,
                                      const std::map<Foundation::UUID, std::string>& names) {
    std::vector<std::string> order;
    for (const auto& target : profile.displays) {
        if (target.display.displayIdentifier != displayIdentifier) {
            continue;
        }
        for (const auto& desktop : target.desktops) {
            auto name = names.find(desktop.id);
            order.push_back(name == names.end() ? "?" : name->second);
            // A desktop carries its own copy of the display, so moving one to another display must
            // rewrite that copy too.
            EXPECT_EQ(desktop.display.displayIdentifier, displayIdentifier);
        }
    }
    return order;
}

// The resume's own steps around a restore the test answers.
class WorkspaceStasherResume : public StashMac {
protected:
    WorkspaceStasherResume() {
        WorkspaceStasher::Configuration configuration;
        // Stands in for the restore and pins what it is handed: the store's own restorer, the
        // profile under its own id, and the complete-workspace policy. The profile is recorded
        // before an error is thrown, so restored tells whether the restore was reached even when
        // it failed.
        configuration.restoreProfile = [this](std::shared_ptr<WorkspaceRestorer> restorer, Foundation::UUID profileID,
                                              WorkspaceProfile profile, WorkspaceRestorePolicy policy)
            -> Task<WorkspaceRestoreResult> {
            EXPECT_EQ(restorer, store->restorer());
            EXPECT_EQ(profileID, profile.id);
            EXPECT_EQ(policy, WorkspaceRestorePolicy::completeWorkspace);
            restored.push_back(profile);
            if (restoreError) {
                std::rethrow_exception(restoreError);
            }
            co_return restoreResult;
        };
        configuration.onShowReturnNote = [this](const std::string& note, Foundation::Date stashedAt,
                                                std::optional<std::string> displayIdentifier) {
            notes.push_back({note, stashedAt, displayIdentifier});
        };
        // No test sets this, so the first connected display serves as the main one.
        configuration.preferredPrimaryDisplayIdentifier = [this] { return preferredPrimary; };
        stasher = makeStasher(std::move(configuration));
        // The second display, on purpose not the first connected one: a note that arrives with
        // "DISPLAY-B" must have taken its display from the restore's result.
        restoreResult.displays = {WorkspaceRestoreDisplayResult{"DISPLAY-B"}};
    }

    struct ShownNote {
        std::string note;
        Foundation::Date stashedAt;
        std::optional<std::string> display;
    };

    // A stash with a layout on each connected display, and on the given others.
    StashedWorkspace stashOn(std::vector<WorkspaceDisplaySnapshot> offline = {}, std::string note = "  Hi there \n") {
        auto profile = WorkspaceTesting::emptyProfile("Stash");
        profile.restoreMode = WorkspaceRestoreMode::full;
        addStashDesktop(profile, "DISPLAY-A", false, 1);
        addStashDesktop(profile, "DISPLAY-B", false, 1);
        for (const auto& snapshot : offline) {
            // The display goes in with its own snapshot, as the question about offline displays
            // lists them by name.
            TargetDisplay target{snapshot, {}};
            profile.displays.push_back(target);
            addStashDesktop(profile, snapshot.displayIdentifier, false, 2);
        }
        // The fixed date lets a test check that the note carries the time of the stash and not
        // that of the resume.
        return StashedWorkspace{profile, std::move(note), Foundation::Date{3000}};
    }
    // Runs a resume that is expected to fail and returns its exception as a value, so that the
    // test body, which is no coroutine, can inspect it. With no callback given, the question about
    // offline displays goes to the alert.
    std::exception_ptr resumeFailure(WorkspaceStasher::OfflineMergeConfirmation confirm = nullptr) {
        return TestRuntime::run([&]() -> Task<std::exception_ptr> {
            auto failing = failureOf([&]() -> Task<void> {
                auto resuming = stasher->resumeStash(confirm);
                co_await std::move(resuming);
            });
            co_return co_await std::move(failing);
        });
    }
    // Runs the resume to its end and returns its result. An exception is not caught here; tests
    // that expect one use resumeFailure.
    WorkspaceRestoreResult resume(WorkspaceStasher::OfflineMergeConfirmation confirm = nullptr) {
        return TestRuntime::run([&]() -> Task<WorkspaceRestoreResult> {
            auto resuming = stasher->resumeStash(confirm);
            co_return co_await std::move(resuming);
        });
    }
    // The pointer must not be null, as std::rethrow_exception requires. An exception of any other
    // type is not caught and fails the calling test.
    static WorkspaceStashError::Case stashErrorOf(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const WorkspaceStashError& stashError) {
            return stashError.value();
        }
    }

    std::shared_ptr<WorkspaceStasher> stasher;
    // The profiles as the restore received them, after any merge; empty when the resume stopped
    // before the restore.
    std::vector<WorkspaceProfile> restored;
    WorkspaceRestoreResult restoreResult;
    std::exception_ptr restoreError;
    std::vector<ShownNote> notes;
    std::optional<std::string> preferredPrimary;
};

TEST_F(WorkspaceStasherResume, AllDisplaysPresentRestoresTheStashUnchangedAndClearsIt) {
    auto stash = stashOn();
    store->setStashedWorkspace(stash);
    // The callback would agree to a merge, so the count is what shows that nothing was asked.
    int asked = 0;
    auto result = resume([&](std::vector<std::string>) -> Task<bool> {
        ++asked;
        co_return true;
    });
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0], stash.profile);
    EXPECT_EQ(result, restoreResult);
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    // Clearing covers the file as well as the copy in memory.
    EXPECT_FALSE(Foundation::FileManager::defaultManager().fileExists(stashURL));
    ASSERT_EQ(notes.size(), 1u);
    // The stash was stored with "  Hi there \n"; the blanks around the text are removed before it
    // is shown.
    EXPECT_EQ(notes[0].note, "Hi there");
    EXPECT_EQ(notes[0].stashedAt, Foundation::Date{3000});
    EXPECT_EQ(notes[0].display, "DISPLAY-B");
}

// The windows the resume brought back stand again for the profiles' recorded windows: under the stashed window's own
// identity, and for those the stash noted against it (recorded in an earlier run of the program, under identities of
// their own). A recorded window the registry still maps keeps its window.
TEST_F(WorkspaceStasherResume, HandsTheResumedWindowsBackByIdentityAndByTheStashsNotes) {
    auto sameIdentity = WorkspaceTesting::window("com.example.editor");
    auto noted = WorkspaceTesting::window("com.example.editor");
    auto stillMapped = WorkspaceTesting::window("com.example.viewer");
    auto profile = WorkspaceTesting::profileWithWindows("Work", {sameIdentity, noted, stillMapped});
    store->setProfiles({profile});
    // Only the viewer's window has a live window on record, 77; the other two have none before the
    // resume.
    registry->replaceWindowIDs(profile.id, {{stillMapped.uuid, 77}});

    auto stash = stashOn();
    // Two identities that belong to stashed windows only and appear in no profile.
    const Foundation::UUID notingStashed;
    const Foundation::UUID keptStashed;
    // For each stashed window, the recorded window it stands for in each profile.
    stash.profileWindows = {{notingStashed, {{profile.id, noted.uuid}}}, {keptStashed, {{profile.id, stillMapped.uuid}}}};
    store->setStashedWorkspace(stash);
    // The two fields that matter here: which snapshot was restored, and to which live window.
    auto planOf = [](const Foundation::UUID& snapshotUUID, CGWindowID windowID) {
        WorkspaceRestorePlan plan;
        plan.snapshotUUID = snapshotUUID;
        plan.liveWindowID = windowID;
        return plan;
    };
    // 41 arrives under an identity that the profile itself holds. 42 arrives under notingStashed,
    // whose note leads to the noted window. 43 leads to the viewer's window in the same way, but
    // that one is still mapped, so 77 stays and 43 is not used.
    restoreResult.plans = {planOf(sameIdentity.uuid, 41), planOf(notingStashed, 42), planOf(keptStashed, 43)};
    resume();

    EXPECT_EQ(registry->windowIDs(profile.id),
              (std::map<Foundation::UUID, CGWindowID>{{sameIdentity.uuid, 41}, {noted.uuid, 42}, {stillMapped.uuid, 77}}));
}

TEST_F(WorkspaceStasherResume, OfflineDisplaysAreFoldedWithOrWithoutAsking) {
    auto projector = display("DISPLAY-C");
    projector.name = "Projector";
    auto unnamed = display("DISPLAY-D");
    // A display without a name appears in the question as "Unknown display".
    unnamed.name = std::nullopt;
    auto stash = stashOn({projector, unnamed});

    // An empty answer means that the callback must not be called: it dereferences the answer, so
    // the row relies on the setting alone to allow the merge.
    struct Case {
        std::string name;
        bool mergeAllowed;
        std::optional<bool> answer;
    };
    for (const auto& test : {Case{"allowed", true, std::nullopt}, Case{"asked, yes", false, true},
                             Case{"asked, no", false, false}}) {
        SCOPED_TRACE(test.name);
        // A successful resume clears the stash, so each round stores it again.
        store->setStashedWorkspace(stash);
        restored.clear();
        provider->configuration.mergeOfflineDisplaysToMain = test.mergeAllowed;
        std::vector<std::vector<std::string>> questions;
        auto confirm = [&](std::vector<std::string> names) -> Task<bool> {
            questions.push_back(names);
            co_return *test.answer;
        };
        // An empty optional does not equal false, so only "asked, no" takes this branch.
        if (test.answer == false) {
            EXPECT_EQ(stashErrorOf(resumeFailure(confirm)), WorkspaceStashError::Case::cancelled);
            EXPECT_TRUE(restored.empty());
            // Declining leaves the stash as it was, ready for another resume.
            EXPECT_EQ(store->stashedWorkspace(), stash);
        } else {
            resume(confirm);
            ASSERT_EQ(restored.size(), 1u);
            // The offline desktops now sit on the main display, the first connected one.
            EXPECT_EQ(restored[0].displays.size(), 2u);
            // The display's own desktop plus one from each of the two offline displays: 1 + 1 + 1
            // = 3.
            EXPECT_EQ(restored[0].displays[0].desktops.size(), 3u);
            EXPECT_EQ(restored[0].displays[0].display.displayIdentifier, "DISPLAY-A");
        }
        if (test.answer) {
            // One question names both displays; they are not asked about one by one.
            EXPECT_EQ(questions, (std::vector<std::vector<std::string>>{{"Projector", "Unknown display"}}));
        } else {
            EXPECT_TRUE(questions.empty());
        }
    }

    // Without a callback the alert asks; Cancel declines.
    store->setStashedWorkspace(stash);
    // The answer has to be set before the resume, which waits for the alert to be answered.
    presenter->answerNextAlertWithButton("Cancel");
    EXPECT_EQ(stashErrorOf(resumeFailure()), WorkspaceStashError::Case::cancelled);
    // The rounds above came with a callback, so this is the first alert of the test.
    ASSERT_EQ(presenter->alerts().size(), 1u);
    const auto& alert = *presenter->alerts()[0].alert;
    EXPECT_EQ(alert.messageText(), "Offline Display Detected");
    EXPECT_EQ(alert.informativeText(), "The stashed workspace includes disconnected display(s) (Projector, Unknown "
                                       "display). Merge their desktops into the current main display?");

    // No connected display to fold onto.
    provider->configuration.mergeOfflineDisplaysToMain = true;
    // Merging is allowed, so no question comes up; the resume fails because there is no display to
    // receive the desktops, and the stash is kept.
    runtime->displaysOverride = std::vector<WorkspaceDisplaySnapshot>{};
    EXPECT_EQ(stashErrorOf(resumeFailure()), WorkspaceStashError::Case::noOnlineDisplay);
    EXPECT_EQ(store->stashedWorkspace(), stash);
}

// Only a clean completion clears the stash (and only when the settings say so); the note shows for a completed
// or partial restore.
TEST_F(WorkspaceStasherResume, ClearsOnlyAfterACleanCompletionAndShowsTheNoteByStatus) {
    using Status = WorkspaceRestoreResultStatus;
    using Severity = WorkspaceRestoreIssueSeverity;
    // The last two fields are separate outcomes. A completed restore with a warning keeps the
    // stash yet shows the note, while a blank note is not shown although the stash is cleared.
    struct Case {
        std::string name;
        Status status;
        std::optional<Severity> issue;
        bool clearAfterRestore;
        std::string note;
        bool cleared;
        bool noteShown;
    };
    const Case cases[] = {
        {"clean", Status::completed, std::nullopt, true, "Hi", true, true},
        {"completed with a warning", Status::completed, Severity::warning, true, "Hi", false, true},
        {"completed with an error", Status::completed, Severity::error, true, "Hi", false, true},
        {"kept by the settings", Status::completed, std::nullopt, false, "Hi", false, true},
        {"partial", Status::partiallyCompleted, std::nullopt, true, "Hi", false, true},
        {"warning status", Status::warning, std::nullopt, true, "Hi", false, false},
        {"cancelled", Status::cancelled, std::nullopt, true, "Hi", false, false},
        {"empty profile", Status::emptyProfile, std::nullopt, true, "Hi", false, false},
        {"blank note", Status::completed, std::nullopt, true, "   \n ", true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto stash = stashOn({}, test.note);
        store->setStashedWorkspace(stash);
        notes.clear();
        provider->configuration.clearAfterRestore = test.clearAfterRestore;
        restoreResult.status = test.status;
        // The result is shared by all rows, so an issue from an earlier row must be removed before
        // this one.
        restoreResult.bindings.clear();
        if (test.issue) {
            // The issue sits on a single binding and the status stays completed, so the resume has
            // to look into the nested results before it calls the restore clean.
            WorkspaceRestoreBindingResult binding;
            binding.issues.push_back(issueOf(*test.issue));
            restoreResult.bindings.push_back(binding);
        }
        EXPECT_EQ(resume().status, test.status);
        EXPECT_EQ(store->stashedWorkspace() == std::nullopt, test.cleared);
        EXPECT_EQ(notes.size(), test.noteShown ? 1u : 0u);
    }

    // A restore that throws: its error unchanged, the stash kept, no note.
    auto stash = stashOn();
    store->setStashedWorkspace(stash);
    notes.clear();
    // From here on the fixture's callback throws instead of returning restoreResult.
    restoreError = std::make_exception_ptr(WorkspaceRestoreError(WorkspaceRestoreError::RestoreInProgress{}));
    auto error = resumeFailure();
    EXPECT_TRUE(LiveCaptureTesting::restoreErrorCase<WorkspaceRestoreError::RestoreInProgress>(error));
    EXPECT_EQ(store->stashedWorkspace(), stash);
    EXPECT_TRUE(notes.empty());
}

// A stash that cannot be cleared stays in memory as on disk; the resume still returns and shows the note.
TEST_F(WorkspaceStasherResume, AStashThatCannotBeClearedIsKeptAndLogged) {
    // A file under /proc cannot be deleted, which makes clearing the stash fail.
    auto unremovable = makeStore(Foundation::URL::fileURLWithPath("/proc/self/status"));
    auto stash = stashOn();
    unremovable->applyStashedWorkspace(stash);
    WorkspaceStasher::Configuration configuration;
    configuration.restoreProfile = [](std::shared_ptr<WorkspaceRestorer>, Foundation::UUID, WorkspaceProfile,
                                      WorkspaceRestorePolicy) -> Task<WorkspaceRestoreResult> {
        co_return WorkspaceRestoreResult{};
    };
    int shown = 0;
    configuration.onShowReturnNote = [&](const std::string&, Foundation::Date, std::optional<std::string>) { ++shown; };
    // This replaces the fixture's stasher, so restored and notes are not filled here; the test
    // keeps its own count.
    stasher = makeStasher(std::move(configuration), unremovable);
    // The count covers earlier messages as well, so the check below looks for exactly one more.
    long before = logged("Stash could not be cleared after resuming");
    auto result = resume();
    EXPECT_EQ(result.status, WorkspaceRestoreResultStatus::completed);
    EXPECT_EQ(unremovable->stashedWorkspace(), stash);
    EXPECT_EQ(logged("Stash could not be cleared after resuming"), before + 1);
    EXPECT_EQ(shown, 1);
}

TEST_F(WorkspaceStasherResume, RefusesWithoutStoreOrStash) {
    // Nothing has been stored yet: the store is there, but it has no stash.
    EXPECT_EQ(stashErrorOf(resumeFailure()), WorkspaceStashError::Case::noStashedWorkspace);
    // The store is passed as a temporary and the test keeps no pointer to it, so the stasher has
    // no store left to read by the time of the resume.
    stasher = makeStasher({}, makeStore(makeTestFolder("gone").appendingPathComponent("stash.json")));
    EXPECT_EQ(stashErrorOf(resumeFailure()), WorkspaceStashError::Case::storeUnavailable);
    EXPECT_TRUE(restored.empty());
}

// Where folded desktops land on the main display, which desktops go and which relationships with them.
TEST(WorkspaceStasherMerge, PlacesMovedDesktopsAfterTheMainDisplaysOwn) {
    auto online = std::vector<WorkspaceDisplaySnapshot>{display("DISPLAY-A"), display("DISPLAY-B")};
    // The desktops have generated ids; these names make the resulting order readable.
    std::map<Foundation::UUID, std::string> names;
    auto named = [&](const TargetDesktop& desktop, std::string name) { names[desktop.id] = std::move(name); };

    auto profile = WorkspaceTesting::emptyProfile("Merge");
    profile.restoreMode = WorkspaceRestoreMode::full;
    // The calls give the order of the desktops within each display, and the checks below depend on
    // it.
    named(addStashDesktop(profile, "DISPLAY-B", false, 1), "B1");
    named(addStashDesktop(profile, "DISPLAY-B", false, 0), "B2");
    named(addStashDesktop(profile, "DISPLAY-B", true, 1), "B-full");
    named(addStashDesktop(profile, "OFF", false, 1), "O1");
    named(addStashDesktop(profile, "OFF", true, 1), "O-full");
    named(addStashDesktop(profile, "OFF", false), "O-empty");
    named(addStashDesktop(profile, "OFF", true, 0), "O-full-empty");
    StashedWorkspace stash{profile, "", Foundation::Date{1}};

    // "DISPLAY-B" is preferred although "DISPLAY-A" is connected first, so the preference decides
    // the target.
    auto merged = WorkspaceStasher::mergeOfflineDisplays(stash, online, "DISPLAY-B");
    ASSERT_TRUE(merged);
    // "DISPLAY-A" has no desktops in the profile and receives none, so it is not added.
    EXPECT_EQ(merged->displays.size(), 1u);
    // Regular desktops come before full-screen ones, and within each kind the display's own
    // precede the moved ones. Full mode keeps the empty regular desktop "O-empty", but the
    // full-screen one without windows is dropped.
    EXPECT_EQ(desktopOrder(*merged, "DISPLAY-B", names),
              (std::vector<std::string>{"B1", "B2", "O1", "O-empty", "B-full", "O-full"}));
    // The dropped full-screen desktop's relationship goes; the others stay in their order.
    EXPECT_EQ(merged->bindingRelationships.size(), profile.bindingRelationships.size() - 1);
    EXPECT_EQ(merged->bindings, profile.bindings);
    EXPECT_EQ(merged->id, profile.id);

    // In partial mode an offline desktop without windows is dropped; nothing on the main display gives a new first
    // display (an unknown preferred display falls back to the first connected one).
    profile.restoreMode = WorkspaceRestoreMode::partial;
    stash.profile = profile;
    merged = WorkspaceStasher::mergeOfflineDisplays(stash, online, "NOT-CONNECTED");
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->displays.size(), 2u);
    // The preferred display is unknown, so the desktops go to "DISPLAY-A". Of the four offline
    // ones, the two with windows remain.
    EXPECT_EQ(desktopOrder(*merged, "DISPLAY-A", names), (std::vector<std::string>{"O1", "O-full"}));
    EXPECT_EQ(merged->displays[0].display.displayIdentifier, "DISPLAY-A");

    // With no connected display there is nowhere to merge, and the result is empty, not an
    // unchanged profile.
    EXPECT_EQ(WorkspaceStasher::mergeOfflineDisplays(stash, {}, std::nullopt), std::nullopt);
    // The display "OFF" has four desktops but is reported once.
    EXPECT_EQ(WorkspaceStasher::offlineDisplays(profile, online).size(), 1u);
}

TEST(WorkspaceStasherMerge, TheNoteGoesToTheFocusWindowsDisplayElseTheTargetDesktopsElseTheFirst) {
    auto profile = WorkspaceTesting::emptyProfile("Note");
    Foundation::UUID focus;
    profile.focusWindowID = focus;
    WorkspaceRestoreResult result;
    result.displays = {WorkspaceRestoreDisplayResult{"FIRST"}};
    WorkspaceRestoreDesktopResult desktop;
    desktop.displayIdentifier = "TARGET";
    desktop.targetSpaceUUID = "S1";
    result.desktops = {desktop};
    // No plan matches the focus window and the result names no target space, so the first display
    // in the result is used.
    EXPECT_EQ(WorkspaceStasher::returnNoteDisplayIdentifier(result, profile), "FIRST");
    // Now the target space matches that of the desktop result, whose display takes precedence over
    // the first one.
    result.targetSpaceUUID = "S1";
    EXPECT_EQ(WorkspaceStasher::returnNoteDisplayIdentifier(result, profile), "TARGET");
    // A plan for the profile's focus window outranks both, even though the target space is still
    // set.
    WorkspaceRestorePlan plan;
    plan.snapshotUUID = focus;
    plan.targetDisplayIdentifier = "FOCUS";
    result.plans = {plan};
    EXPECT_EQ(WorkspaceStasher::returnNoteDisplayIdentifier(result, profile), "FOCUS");
    // An empty result offers no display at any of the three stages, so the note gets none.
    EXPECT_EQ(WorkspaceStasher::returnNoteDisplayIdentifier(WorkspaceRestoreResult{}, profile), std::nullopt);
}

} // namespace WorkspaceStasherResumeTests
