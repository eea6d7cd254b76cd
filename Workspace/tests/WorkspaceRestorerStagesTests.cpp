/*
 * Checks the restorer's supporting steps one by one: running a stage, setting up a session,
 * comparing desktops, blocking a display, describing and warning about windows, and settling
 * claims at the end. Coroutines run to completion inside run, and failureOf turns what they throw
 * into a pointer whose kind can be examined. Much of the proof lies in log lines, which pile up
 * over the cases, so tests count them before and after or search for an ID that no other case
 * uses. The claim tests at the end depend on state shared between registry, session and runtime.
 */
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WorkspaceRestorerStagesTests {

using namespace Workspace;
using namespace RestoreTesting;
using Concurrency::Task;

// Looks for the level with a space on each side, so the same word in lower case or inside a longer
// word of the message does not count.
bool writtenAsWarning(const std::string& line) { return line.find(" WARNING ") != std::string::npos; }

// MARK: - Stage runner

class RunRestoreStage : public RestorerTest {};

// Runs one operation per kind of ending. A value closes the stage as completed, either form of
// cancellation as cancelled, and another error as failed; the failed line alone is a warning. In
// each case the caller gets the outcome back unchanged.
TEST_F(RunRestoreStage, TheKindOfErrorDecidesOnlyTheLine) {
    struct Case {
        const char* stage;
        // Returns or throws as soon as it is awaited, so the runner has to handle an error that
        // comes from inside the coroutine.
        std::function<Task<int>()> operation;
        // The beginning of the line that ends the stage. It is searched together with the stage
        // name and a duration.
        const char* closing;
        bool warning;
    };
    std::vector<Case> cases{
        {"valueStage", []() -> Task<int> { co_return 7; }, "Workspace restore stage completed", false},
        {"taskCancelledStage", []() -> Task<int> { throw Concurrency::CancellationError(); },
         "Workspace restore stage cancelled", false},
        {"restoreCancelledStage",
         []() -> Task<int> { throw WorkspaceRestoreError(WorkspaceRestoreError::Cancelled{WorkspaceRestoreResult{}}); },
         "Workspace restore stage cancelled", false},
        {"failingStage", []() -> Task<int> { throw WorkspaceRestoreError(WorkspaceRestoreError::StoreUnavailable{}); },
         "Workspace restore stage failed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        std::exception_ptr error;
        std::optional<int> value;
        // Counted before the run, as the log may already hold lines. The stage name is part of the
        // search, which keeps the cases apart.
        auto startedBefore = countOf({"Workspace restore stage started", "stage: " + std::string(c.stage)});
        auto closingBefore = countOf({c.closing, "stage: " + std::string(c.stage), "duration:"});
        run([&]() -> Task<void> {
            // Stores the value and returns nothing, so that failureOf only has to deal with a task
            // without a result. If the stage throws, the assignment is never reached and the value
            // stays empty.
            auto staged = [&]() -> Task<void> {
                // The empty context is deliberate: it is what makes every field after the stage
                // name read "unknown" in the started line.
                auto running = restorer->runRestoreStage(c.stage, {}, c.operation);
                value = co_await std::move(running);
            };
            auto failing = failureOf(staged);
            error = co_await std::move(failing);
        });
        auto started = linesWith({"Workspace restore stage started", "stage: " + std::string(c.stage)});
        auto closing = linesWith({c.closing, "stage: " + std::string(c.stage), "duration:"});
        // Exactly one line of each sort. These checks stop the test on failure, since the calls to
        // back() below need a line to be there.
        ASSERT_EQ(static_cast<long>(started.size()) - startedBefore, 1);
        ASSERT_EQ(static_cast<long>(closing.size()) - closingBefore, 1);
        EXPECT_EQ(writtenAsWarning(closing.back()), c.warning);
        // The lines name the stage's caller, and nothing given reads "unknown".
        EXPECT_NE(closing.back().find("WorkspaceRestorerStagesTests"), std::string::npos);
        EXPECT_NE(started.back().find("restoreID: unknown stage: " + std::string(c.stage) +
                                  " display: unknown desktopID: unknown spaceUUID: unknown snapshotID: unknown"
                                  " windowID: unknown"),
                  std::string::npos);
        if (c.warning) {
            EXPECT_NE(closing.back().find("error:"), std::string::npos);
        }
        // The value or the very same error comes back.
        EXPECT_EQ(value.has_value(), !error);
        // The error's own content is examined too: the partial result must still be inside, which
        // an error built anew from the kind alone would have lost.
        if (std::string(c.stage) == "restoreCancelledStage") {
            const auto* cancelled = restoreErrorCase<WorkspaceRestoreError::Cancelled>(error);
            ASSERT_NE(cancelled, nullptr);
            EXPECT_TRUE(cancelled->partialResult.has_value());
        }
    }
}

TEST_F(RunRestoreStage, LinesCarryTheContextAndTheRestoreCurrentAtTheStart) {
    // Kept to be compared later. The stage starts while this restore is current, so its lines must
    // carry this ID.
    auto first = startActivity();
    RestoreStageContext context;
    context.display = "DISPLAY-A";
    context.desktopID = Foundation::UUID();
    context.spaceUUID = "SPACE-A2";
    run([&]() -> Task<void> {
        // A stage without a value, during which another restore becomes current.
        auto running = restorer->runRestoreStage("contextStage", context, [&]() -> Task<void> {
            // Replaces the current restore in the middle of the stage. If the closing line looked
            // up the current restore when it is written, it would show the new ID and the count of
            // completed lines below would be 0.
            startActivity();
            co_return;
        });
        co_await std::move(running);
    });
    // One text serves both lines. Fields that were not set in the context, the snapshot and the
    // window, still read "unknown" next to those that were.
    auto expected = "restoreID: " + first.id.uuidString() +
                    " stage: contextStage display: DISPLAY-A desktopID: " + context.desktopID->uuidString() +
                    " spaceUUID: SPACE-A2 snapshotID: unknown windowID: unknown";
    // No count from before is needed, because the text contains IDs made for this test.
    EXPECT_EQ(countOf({"Workspace restore stage started", expected}), 1);
    EXPECT_EQ(countOf({"Workspace restore stage completed", expected}), 1);
}

// MARK: - Session

class WorkspaceRestoreSession : public RestorerTest {};

TEST_F(WorkspaceRestoreSession, StartsEmptyAndKnowsItsParticipatingDisplays) {
    // A layout recorded on a third display, restored onto A.
    auto desktop = desktopTask("DISPLAY-A", "SPACE-A1");
    TargetDesktop target = desktop->target;
    auto recordedElsewhere = WorkspaceTesting::layout(WorkspaceTesting::display("DISPLAY-C"),
                                                      {WorkspaceTesting::window("com.example.a")});
    // Has the same target as the first desktop but a layout recorded on DISPLAY-C. That display
    // has no task of its own in this session.
    auto moved = std::make_shared<WorkspaceRestoreDesktopTask>(target, 1, recordedElsewhere);
    auto session = makeSession({displayTask("DISPLAY-A", {desktop, moved}, {"SPACE-A1", "SPACE-A2"}),
                                displayTask("DISPLAY-B", {}, {})});
    // The set joins the displays that have a task, even one without desktops such as DISPLAY-B,
    // with those on which the layouts were recorded. DISPLAY-C gets in through the layout alone.
    EXPECT_EQ(session->participatingDisplayIdentifiers,
              (std::set<std::string>{"DISPLAY-A", "DISPLAY-B", "DISPLAY-C"}));
    EXPECT_TRUE(session->windowClaims.empty());
    EXPECT_TRUE(session->planningWindows.empty());
    EXPECT_TRUE(session->executedWindows.empty());
    EXPECT_FALSE(session->planFrozen);
    EXPECT_FALSE(session->needsWindowStateRefresh);
    EXPECT_EQ(session->focusSnapshotUUID, std::nullopt);
    EXPECT_FALSE(session->focusSnapshotWasDefault);
    EXPECT_EQ(session->finalFocusWindow, std::nullopt);
    // The session works on the fixture's progress, so what the tests read there is what the
    // restorer writes.
    EXPECT_EQ(session->progress, progress);
}

// A key held in one queue leaves the same key free in the other.
Task<void> expectIndependentQueues(std::shared_ptr<WorkspaceRestoreApplicationQueue> held,
                                   std::shared_ptr<WorkspaceRestoreApplicationQueue> other) {
    auto holding = held->acquire("com.example.editor");
    EXPECT_FALSE(co_await std::move(holding));
    // Taken while the first queue still holds the same key, which is what makes the two
    // independent. Both releases come after it for that reason; releasing earlier would let a
    // shared queue pass as well.
    auto taking = other->acquire("com.example.editor");
    EXPECT_FALSE(co_await std::move(taking));
    held->release("com.example.editor");
    other->release("com.example.editor");
}

TEST_F(WorkspaceRestoreSession, TwoSessionsNeverShareAQueueKey) {
    auto first = makeSession({});
    auto second = makeSession({});
    // Within one session, too, the ordinary turns of an application and its full-screen turns are
    // kept in separate queues.
    EXPECT_NE(first->applicationQueue, first->fullScreenQueue);
    run([&]() -> Task<void> {
        auto applications = expectIndependentQueues(first->applicationQueue, second->applicationQueue);
        co_await std::move(applications);
        auto fullScreen = expectIndependentQueues(first->fullScreenQueue, second->fullScreenQueue);
        co_await std::move(fullScreen);
    });
}

// MARK: - Topology and blocking

class ValidateRestoreTopology : public RestorerTest {};

// The desktops are compared as an ordered list, so swapping A1 and A2 fails like adding or
// removing one. A display without any list is another matter: it is reported as a screen that was
// not found, and no change is logged.
TEST_F(ValidateRestoreTopology, AnyChangeOfTheDisplaysDesktopsFails) {
    struct Case {
        const char* name;
        // Empty stands for a display that the runtime does not list at all, which is not the same
        // as a display with an empty list.
        std::optional<std::vector<std::string>> actual;
        bool changed;
    };
    // Taken before the loop, since the one reordered case is checked for its exact text after it.
    auto reorderedBefore = countOf({"Workspace restore topology changed", "expectedSpaceUUIDs: [\"A1\", \"A2\"]",
                                    "actualSpaceUUIDs: [\"A2\", \"A1\"]"});
    std::vector<Case> cases{
        {"same desktops", std::vector<std::string>{"A1", "A2"}, false},
        {"reordered", std::vector<std::string>{"A2", "A1"}, true},
        {"one added", std::vector<std::string>{"A1", "A2", "A3"}, true},
        {"one removed", std::vector<std::string>{"A1"}, true},
        {"disconnected", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto display = displayTask("DISPLAY-A", {}, {"A1", "A2"});
        // The entry of the previous case has to go first, or the disconnected case would still
        // find the desktops of the case before it.
        runtime->topologies.erase("DISPLAY-A");
        if (c.actual) {
            runtime->topologies["DISPLAY-A"] = *c.actual;
        }
        long before = countOf({"Workspace restore topology changed"});
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto failing = failureOf([&] { return restorer->validateRestoreTopology(display); });
            error = co_await std::move(failing);
        });
        EXPECT_EQ(countOf({"Workspace restore topology changed"}) - before, c.changed ? 1 : 0);
        if (c.changed) {
            const auto* changed = restoreErrorCase<WorkspaceRestoreError::DesktopTopologyChanged>(error);
            ASSERT_NE(changed, nullptr);
            EXPECT_EQ(changed->displayIdentifier, "DISPLAY-A");
            // The error names the display by its identifier alone. A readable name is filled in
            // when the display is blocked.
            EXPECT_EQ(changed->displayName, "");
        } else if (!c.actual) {
            EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::TargetScreenNotFound>(error), nullptr);
        } else {
            EXPECT_FALSE(error);
        }
    }
    // Both lists appear in their own order. Sorted lists would look equal and hide the reason for
    // the failure.
    EXPECT_EQ(countOf({"Workspace restore topology changed", "expectedSpaceUUIDs: [\"A1\", \"A2\"]",
                       "actualSpaceUUIDs: [\"A2\", \"A1\"]"}) -
                  reorderedBefore,
              1);
}

class BlockRestoreDisplay : public RestorerTest {};

// An absent or unreadable display is a success issue with outcome failed; any other reason an error, blocked.
TEST_F(BlockRestoreDisplay, RecordsWhyOnEachDesktopOnce) {
    using Error = WorkspaceRestoreError;
    struct Case {
        const char* name;
        std::exception_ptr error;
        // Expected on the issue of each desktop, together with the outcome and the code below.
        WorkspaceRestoreIssueSeverity severity;
        WorkspaceRestoreIssueOutcome outcome;
        WorkspaceRestoreIssueCode code;
        // What the person reads; the error's own text when empty.
        std::string detail;
    };
    // An absent or unreadable display leaves out its layouts and their windows, and says so.
    const std::string notConnected = "DISPLAY-GONE name is not connected. Left out: 1 layout, 1 window.";
    // The first three reasons mean that the display cannot be used from the start; they give a
    // warning with outcome failed and a text that counts what was left out. The other two arise on
    // a display that was there and give an error with outcome blocked. The errors themselves carry
    // empty names, so the name in the texts must come from the display.
    std::vector<Case> cases{
        {"disconnected", std::make_exception_ptr(Error(Error::TargetScreenNotFound{"DISPLAY-GONE", ""})),
         WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueOutcome::failed,
         WorkspaceRestoreIssueCode::targetScreenNotFound, notConnected},
        {"unreadable", std::make_exception_ptr(Error(Error::DisplaySpacesUnavailable{"DISPLAY-GONE", ""})),
         WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueOutcome::failed,
         WorkspaceRestoreIssueCode::displaySpacesUnavailable,
         "The desktops of DISPLAY-GONE name could not be read. Left out: 1 layout, 1 window."},
        {"missing target", std::make_exception_ptr(Error(Error::MissingTargetDisplay{"x", "DISPLAY-GONE", ""})),
         WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueOutcome::failed,
         WorkspaceRestoreIssueCode::missingTargetDisplay, notConnected},
        {"move failed", std::make_exception_ptr(Error(Error::MoveFailed{5, "SPACE", ""})),
         WorkspaceRestoreIssueSeverity::error, WorkspaceRestoreIssueOutcome::blocked,
         WorkspaceRestoreIssueCode::moveFailed, ""},
        {"changed desktops", std::make_exception_ptr(Error(Error::DesktopTopologyChanged{"DISPLAY-GONE", ""})),
         WorkspaceRestoreIssueSeverity::error, WorkspaceRestoreIssueOutcome::blocked,
         WorkspaceRestoreIssueCode::desktopTopologyChanged, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A display that is not connected, with a layout of one window and a desktop without one.
        auto display = displayTask(
            "DISPLAY-GONE",
            {desktopTask("DISPLAY-GONE", "S1", {WorkspaceTesting::window("com.example.app")}),
             desktopTask("DISPLAY-GONE", "S2")},
            {"S1", "S2"});
        long before = countOf({"Workspace restore display blocked", "display: DISPLAY-GONE", "restoreID: nil",
                               "phase: nil"});
        restorer->blockRestoreDisplay(*display, c.error);
        // The second call, with the same error, must not add another issue to a desktop. The log
        // is not held back in the same way and gets a line for each call, hence the 2 below.
        restorer->blockRestoreDisplay(*display, c.error);
        EXPECT_TRUE(display->isBlocked);
        // Blocking records its reason as issues on the desktops and leaves this field alone.
        EXPECT_FALSE(display->preparationError.has_value());
        EXPECT_EQ(countOf({"Workspace restore display blocked", "display: DISPLAY-GONE", "restoreID: nil",
                           "phase: nil"}) -
                      before,
                  2);
        // Includes the desktop without a layout. It gets the same text, as "1 layout, 1 window" is
        // counted over the whole display and not per desktop.
        for (const auto& desktop : display->desktops) {
            ASSERT_EQ(desktop->bindingResult.issues.size(), 1u);
            const auto& issue = desktop->bindingResult.issues[0];
            EXPECT_EQ(issue.severity, c.severity);
            EXPECT_EQ(issue.outcome, c.outcome);
            EXPECT_EQ(issue.code, c.code);
            EXPECT_EQ(issue.displayIdentifier, "DISPLAY-GONE");
            // The issue concerns a whole desktop, so it points at no saved window.
            EXPECT_EQ(issue.snapshotUUID, std::nullopt);
            EXPECT_EQ(issue.displayName, "DISPLAY-GONE name");
            if (!c.detail.empty()) {
                EXPECT_EQ(issue.message(), c.detail);
            }
        }
    }
    // Without any name the display is called "Unknown display".
    TargetDisplay unnamed;
    unnamed.display = WorkspaceTesting::display("DISPLAY-GONE");
    // The task is put together by hand from here on, because the display used in the cases above
    // comes with a name.
    unnamed.display.name = std::nullopt;
    auto display = std::make_shared<WorkspaceRestoreDisplayTask>(
        unnamed, 1, std::vector{desktopTask("DISPLAY-GONE", "S1")});
    // An error that is not one of the restore's own kinds. It blocks the display just the same and
    // is filed as an unexpected failure.
    restorer->blockRestoreDisplay(*display, std::runtime_error("gone"));
    EXPECT_EQ(display->desktops[0]->bindingResult.issues.at(0).displayName, "Unknown display");
    EXPECT_EQ(display->desktops[0]->bindingResult.issues.at(0).code, WorkspaceRestoreIssueCode::unexpectedFailure);
}

// MARK: - Window text and warnings

class RestoreLogDescription : public RestorerTest {};

TEST_F(RestoreLogDescription, DescribesAWindowInOneExactLine) {
    // Each field gets a value of its own where it can, so that two fields in the wrong order or
    // mixed up would change the line.
    auto window = liveWindow(42, 7, "SPACE-A1");
    window.title = "Notes";
    window.spaceID = 5;
    // 2024-05-01 08:30:00 UTC.
    window.processLaunchDate = Foundation::Date{736245000.0};
    window.snapshot.appInfo.bundleIdentifier = "com.example.editor";
    window.snapshot.display.name = "Studio";
    window.snapshot.frame = CGRectMake(10, 20.5, 1440, 200.25);
    window.snapshot.appHidden = true;
    window.snapshot.isFloating = true;
    // The date is counted from the start of 2001: 736245000 plus 978307200 gives 1714552200
    // seconds since 1970, which is 08:30 on 1 May 2024. Optional values are written with their
    // wrapper, and whole frame numbers keep one decimal, so 10 becomes 10.0.
    EXPECT_EQ(restoreLogDescription(window),
              "windowID: 42 pid: 7 launchDate: Optional(2024-05-01 08:30:00 +0000) bundleID: com.example.editor"
              " title: Notes display: Studio displayID: DISPLAY-A spaceID: Optional(5) spaceUUID: SPACE-A1"
              " frame: (10.0, 20.5, 1440.0, 200.25) restorable: true minimized: false hidden: true"
              " fullscreen: false floating: true");

    // Almost everything is left at its default, which shows the three ways a missing value is
    // written: "unknown" for title, display name and Space UUID, nil for launch date and Space
    // number, and nothing at all for the empty identifiers, which leaves two spaces in a row.
    AXLiveWindowSnapshot bare;
    bare.windowID = 3;
    bare.snapshot.isFullScreen = true;
    bare.snapshot.isMinimized = true;
    EXPECT_EQ(restoreLogDescription(bare),
              "windowID: 3 pid: -1 launchDate: nil bundleID:  title: unknown display: unknown displayID:  spaceID: nil"
              " spaceUUID: unknown frame: (0.0, 0.0, 0.0, 0.0) restorable: false minimized: true hidden: false"
              " fullscreen: true floating: false");
}

TEST_F(RestoreLogDescription, WritesLaunchDatesInUTCAndFrameNumbersInTheirShortestForm) {
    struct Case {
        double since1970;
        std::string date;
    };
    // The values sit at the edges of the calendar: half a second before 1970 becomes 23:59:59 of
    // the day before, 1709251199.9 is the last second of a leap day and drops its fraction, and
    // 951868800 is the day after the leap day of 2000. The last two are the first day of year 1000
    // and the last second of year 9999, so years keep four digits.
    const std::vector<Case> dates{
        {0, "1970-01-01 00:00:00 +0000"},
        // Seconds are floored, before 1970 too.
        {-0.5, "1969-12-31 23:59:59 +0000"},
        {1709251199.9, "2024-02-29 23:59:59 +0000"},
        {951868800, "2000-03-01 00:00:00 +0000"},
        {-2208988800, "1900-01-01 00:00:00 +0000"},
        {-30610224000, "1000-01-01 00:00:00 +0000"},
        {253402300799, "9999-12-31 23:59:59 +0000"},
    };
    for (const auto& [since1970, date] : dates) {
        AXLiveWindowSnapshot window;
        window.processLaunchDate = Foundation::Date::fromTimeIntervalSince1970(since1970);
        // The spaces around the date are part of the search, so extra characters behind the zone
        // would be noticed.
        EXPECT_THAT(restoreLogDescription(window), testing::HasSubstr(" launchDate: Optional(" + date + ") "))
            << since1970;
    }

    struct Frame {
        CGRect frame;
        std::string text;
    };
    // The exponent is used where it makes the text shorter, not for every large number: 100000
    // turns into 1e+05, while 123456 stays as it is because its exponent form would be longer. A
    // number without an exponent gets at least one decimal, and a negative zero keeps its sign.
    const std::vector<Frame> frames{
        {CGRectMake(-0.0, -1, 99999, -99999), "(-0.0, -1.0, 99999.0, -99999.0)"},
        // From 1e+05 on the shortest form takes an exponent.
        {CGRectMake(100000, -100000, 123456, 1e15), "(1e+05, -1e+05, 123456.0, 1e+15)"},
        {CGRectMake(0.1, 2.5, -7.25, 1e-7), "(0.1, 2.5, -7.25, 1e-07)"},
    };
    for (const auto& [frame, text] : frames) {
        AXLiveWindowSnapshot window;
        window.snapshot.frame = frame;
        EXPECT_THAT(restoreLogDescription(window), testing::HasSubstr(" frame: " + text + " ")) << text;
    }
}

class RecordRestoreWindowWarning : public RestorerTest {};

// Records the same error twice for one saved window. The desktop must end with one issue and the
// row with one warning, while the log shows both attempts.
TEST_F(RecordRestoreWindowWarning, AddsOneIssueMarksTheRowAndLogsEachTime) {
    auto saved = WorkspaceTesting::window("com.example.editor");
    saved.appInfo.localizedName = "Editor";
    auto desktop = desktopTask("DISPLAY-A", "SPACE-A1", {saved});
    auto session = makeSession({displayTask("DISPLAY-A", {desktop}, {"SPACE-A1"})});
    // Gives the progress a row for the saved window. There would be nothing to mark as a warning
    // without it.
    progress->reset(profile.id, {*desktop->binding});
    // Has the window's number but an empty name, so the name in the description has to be supplied
    // by the recorder.
    WorkspaceRestoreError error(WorkspaceRestoreError::MinimizeFailed{42, ""});

    restorer->recordRestoreWindowWarning(error, saved.uuid, *desktop, *session);
    restorer->recordRestoreWindowWarning(error, saved.uuid, *desktop, *session);

    ASSERT_EQ(desktop->bindingResult.issues.size(), 1u);
    const auto& issue = desktop->bindingResult.issues[0];
    EXPECT_EQ(issue.severity, WorkspaceRestoreIssueSeverity::warning);
    EXPECT_EQ(issue.outcome, WorkspaceRestoreIssueOutcome::failed);
    EXPECT_EQ(issue.code, WorkspaceRestoreIssueCode::minimizeFailed);
    EXPECT_EQ(issue.snapshotUUID, saved.uuid);
    // Taken from the error, since the saved window itself knows nothing of live numbers.
    EXPECT_EQ(issue.liveWindowID, 42u);
    EXPECT_EQ(issue.appName, "Editor");
    EXPECT_EQ(issue.displayIdentifier, "DISPLAY-A");
    // The error takes the saved window's name.
    auto named = WorkspaceRestoreError(WorkspaceRestoreError::MinimizeFailed{42, "Editor"}).description();
    // Compared with the text of an error that had the name from the beginning, so the recorded one
    // must read exactly the same.
    EXPECT_EQ(issue.detail, named);
    // The row repeats the code and the text of the issue, so the progress shows the same reason as
    // the result.
    const auto& row = progress->bindings()[0].windows[0];
    EXPECT_EQ(row.phase, WorkspaceRestoreProgress::WindowPhase::warning);
    EXPECT_EQ(row.issueCode, WorkspaceRestoreIssueCode::minimizeFailed);
    EXPECT_EQ(row.warningDescription, named);
    auto lines = linesWith({"Workspace restore window warning recorded", "snapshotID: " + saved.uuid.uuidString()});
    // Stops the test unless both lines are there, as the first one is examined by index below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(writtenAsWarning(lines[0]));
    // At the caller's position, with every item.
    EXPECT_NE(lines[0].find("WorkspaceRestorerStagesTests"), std::string::npos);
    // No restore is current here, so its ID is written as nil. The stage lines use "unknown" for a
    // missing value, so the two forms must not be exchanged.
    EXPECT_NE(lines[0].find("restoreID: nil phase: preparing desktopID: " + desktop->target.id.uuidString() +
                            " bindingID: " + desktop->binding->id.uuidString() +
                            " targetSpaceUUID: SPACE-A1 display: DISPLAY-A snapshotID: " + saved.uuid.uuidString() +
                            " windowID: 42 error: " + named),
              std::string::npos);
}

TEST_F(RecordRestoreWindowWarning, LeavesOutWhatTheDesktopDoesNotHave) {
    // Neither a layout nor a target Space, so there is no saved window to take a name from and no
    // binding to refer to.
    auto desktop = desktopTask("DISPLAY-A", std::nullopt);
    auto session = makeSession({displayTask("DISPLAY-A", {desktop}, {})});
    auto snapshotID = Foundation::UUID();
    // This kind of error carries a saved window's ID but no live number, which leaves the window
    // number empty in the issue and nil in the line.
    restorer->recordRestoreWindowWarning(WorkspaceRestoreError(WorkspaceRestoreError::LaunchTimeout{snapshotID, ""}),
                                         snapshotID, *desktop, *session);
    ASSERT_EQ(desktop->bindingResult.issues.size(), 1u);
    EXPECT_EQ(desktop->bindingResult.issues[0].appName, std::nullopt);
    EXPECT_EQ(desktop->bindingResult.issues[0].liveWindowID, std::nullopt);
    EXPECT_EQ(countOf({"Workspace restore window warning recorded", "bindingID: nil targetSpaceUUID: nil display: nil",
                       "snapshotID: " + snapshotID.uuidString() + " windowID: nil"}),
              1);
}

// MARK: - Window claims

class FinalizeWindowClaims : public RestorerTest {
protected:
    // A claim of a live window for a saved window of the profile, as planning takes it.
    void claim(Workspace::WorkspaceRestoreSession& session, const Foundation::UUID& snapshotUUID, CGWindowID windowID) {
        // Asks for the window only if nobody else holds it, so a window claimed twice by mistake
        // fails the check below instead of taking over the first claim.
        auto granted = registry->claim(windowID, profile.id, snapshotUUID,
                                       WorkspaceWindowIDRegistry::ClaimPolicy::ifAvailable);
        ASSERT_TRUE(granted.has_value());
        // The session's entry is what the finalizing step goes through; a claim known to the
        // registry alone would not be settled there.
        session.windowClaims.insert_or_assign(snapshotUUID, WorkspaceRestoreWindowClaim{*granted});
    }
};

// Kept = planned minus flagged, over every desktop of the run, whatever the severity of the issue.
TEST_F(FinalizeWindowClaims, KeepsExactlyTheRestoredWindowsWithoutIssues) {
    // A window is planned when its snapshot is in a desktop's result plans, and flagged when an
    // issue names it. Both may happen on either desktop, and the flag need not be on the one with
    // the plan.
    struct Case {
        const char* name;
        bool plannedOnFirst;
        bool plannedOnSecond;
        std::optional<WorkspaceRestoreIssueSeverity> issueOnFirst;
        std::optional<WorkspaceRestoreIssueSeverity> issueOnSecond;
        bool kept;
    };
    using Severity = WorkspaceRestoreIssueSeverity;
    // Two of the seven are kept, those with a plan and no issue. Severity does not matter, so even
    // a success issue costs the claim, and an issue on the second desktop cancels a plan on the
    // first.
    std::vector<Case> cases{
        {"restored", true, false, std::nullopt, std::nullopt, true},
        {"restored on another desktop", false, true, std::nullopt, std::nullopt, true},
        {"never restored", false, false, std::nullopt, std::nullopt, false},
        {"restored with a warning", true, false, Severity::warning, std::nullopt, false},
        {"restored, warned on another desktop", true, false, std::nullopt, Severity::warning, false},
        {"restored, success issue", false, true, std::nullopt, Severity::success, false},
        {"not restored, error issue", false, false, Severity::error, std::nullopt, false},
    };
    auto first = desktopTask("DISPLAY-A", "SPACE-A1");
    auto second = desktopTask("DISPLAY-B", "SPACE-B1");
    auto session = makeSession({displayTask("DISPLAY-A", {first}, {"SPACE-A1"}),
                                displayTask("DISPLAY-B", {second}, {"SPACE-B1"})});
    // Marks the run as having its own capture of the windows. The last test below shows that the
    // final read is skipped without it.
    session->planFrozen = true;
    std::vector<Foundation::UUID> snapshots;
    // Pairs each severity with an outcome, blocked for an error and failed for the others, so that
    // the issue names the snapshot in a form the restorer itself would record.
    auto issueFor = [](Severity severity, const Foundation::UUID& snapshotUUID) {
        return WorkspaceRestoreIssue(severity, WorkspaceRestoreIssueCode::moveFailed,
                                     severity == Severity::error ? WorkspaceRestoreIssueOutcome::blocked
                                                                 : WorkspaceRestoreIssueOutcome::failed,
                                     snapshotUUID);
    };
    CGWindowID windowID = 100;
    for (const auto& c : cases) {
        // Adds a new ID for the case. The reference taken next is valid until the list grows
        // again, so it is used within this round only.
        snapshots.emplace_back();
        const auto& snapshot = snapshots.back();
        ++windowID;
        // The window is live too, so the final read finds it; a mapping that disappears has then
        // been lost through its plan or issue, not because the window was gone.
        runtime->windows.push_back(liveWindow(windowID, 9, "SPACE-A1"));
        claim(*session, snapshot, windowID);
        if (c.plannedOnFirst) {
            first->result.plans.push_back(planFor(snapshot, windowID));
        }
        if (c.plannedOnSecond) {
            second->result.plans.push_back(planFor(snapshot, windowID));
        }
        if (c.issueOnFirst) {
            first->bindingResult.issues.push_back(issueFor(*c.issueOnFirst, snapshot));
        }
        if (c.issueOnSecond) {
            second->bindingResult.issues.push_back(issueFor(*c.issueOnSecond, snapshot));
        }
    }
    long before = countOf({"Workspace restore claim rolled back"});
    run([&]() -> Task<void> {
        auto finalizing = restorer->finalizeWindowClaims(session);
        co_await std::move(finalizing);
    });
    // The session lets go of all its claims, the kept ones included. What stays of a kept claim is
    // the mapping in the registry, which is looked up next.
    EXPECT_TRUE(session->windowClaims.empty());
    long rolledBack = 0;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        auto mapped = registry->windowID(profile.id, snapshots[index]);
        EXPECT_EQ(mapped.has_value(), cases[index].kept);
        rolledBack += cases[index].kept ? 0 : 1;
        // The snapshot ID ties the rollback line to its case, so a wrong window rolled back cannot
        // make up for one that was forgotten.
        EXPECT_EQ(countOf({"Workspace restore claim rolled back", "snapshotID: " + snapshots[index].uuidString()}),
                  cases[index].kept ? 0 : 1);
    }
    // The total must match as well: 7 cases less the 2 kept ones make 5 rollbacks, and no line for
    // any other snapshot.
    EXPECT_EQ(countOf({"Workspace restore claim rolled back"}) - before, rolledBack);
}

// Lets the final read fail and checks that the claims are still settled by plan and issue. Only
// the comparison with the live windows is left out.
TEST_F(FinalizeWindowClaims, AFailedReadOnlyCostsTheReconciliation) {
    auto desktop = desktopTask("DISPLAY-A", "SPACE-A1");
    auto session = makeSession({displayTask("DISPLAY-A", {desktop}, {"SPACE-A1"})});
    session->planFrozen = true;
    Foundation::UUID restored;
    Foundation::UUID missing;
    claim(*session, restored, 11);
    claim(*session, missing, 12);
    desktop->result.plans.push_back(planFor(restored, 11));
    // No live windows were added here either, so a failed read taken for an empty desktop would
    // wipe out both mappings.
    runtime->readError = std::make_exception_ptr(std::runtime_error("window server gone"));
    long before = countOf({"Workspace restore final window read failed", "window server gone"});
    run([&]() -> Task<void> {
        auto finalizing = restorer->finalizeWindowClaims(session);
        co_await std::move(finalizing);
    });
    EXPECT_EQ(countOf({"Workspace restore final window read failed", "window server gone"}) - before, 1);
    // Nothing is live by the failed read, yet nothing was forgotten for it.
    EXPECT_EQ(registry->windowID(profile.id, restored), 11u);
    // Rolled back because it has no plan, which does not depend on the read.
    EXPECT_EQ(registry->windowID(profile.id, missing), std::nullopt);
    // The failure does not leave the step halfway: the session's claims are emptied as after a
    // successful read.
    EXPECT_TRUE(session->windowClaims.empty());
}

// The runtime answers from the previous restore's capture until a run captures its own. A run that ends before its
// plan must not reconcile against that capture: a window mapped since (recorded after that restore) would be lost.
TEST_F(FinalizeWindowClaims, ARunEndedBeforeItsPlanLeavesLaterMappingsIntact) {
    // Belongs to a profile other than the one being restored, so the session holds no claim on it.
    // Its mapping can be lost only through the comparison with the live windows.
    auto laterProfile = Foundation::UUID();
    auto laterWindow = Foundation::UUID();
    // The previous restore's capture knows windows 1 and 2; window 77 appeared and was recorded after it.
    runtime->windows = {liveWindow(1, 9, "SPACE-A1"), liveWindow(2, 9, "SPACE-A1")};
    // The round before the plan comes first. The mapping is written anew in each round, so neither
    // depends on what the other left behind.
    for (bool planFrozen : {false, true}) {
        SCOPED_TRACE(planFrozen ? "plan frozen" : "before the plan");
        std::map<Foundation::UUID, CGWindowID> mapping{{laterWindow, 77}};
        registry->replaceWindowIDs(laterProfile, mapping);
        auto session = makeSession({displayTask("DISPLAY-A", {desktopTask("DISPLAY-A", "SPACE-A1")}, {"SPACE-A1"})});
        // The one thing in which the two rounds differ; it tells the finalizing step whether the
        // runtime's capture belongs to this run.
        session->planFrozen = planFrozen;
        int readsBefore = runtime->readCount;
        run([&]() -> Task<void> {
            auto finalizing = restorer->finalizeWindowClaims(session);
            co_await std::move(finalizing);
        });
        // Before the plan the windows are not read at all, so there is no older list to compare
        // with. After it there is exactly one read.
        EXPECT_EQ(runtime->readCount - readsBefore, planFrozen ? 1 : 0);
        // Once the run's own capture stands, a window it does not know is gone.
        EXPECT_EQ(registry->windowID(laterProfile, laterWindow).has_value(), !planFrozen);
    }
}

} // namespace WorkspaceRestorerStagesTests
