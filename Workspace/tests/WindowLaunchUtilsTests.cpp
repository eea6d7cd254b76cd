#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Processes/PIDApplicationCache.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/tests/AccessibleMac.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"
#include "Workspace/Templates/WindowLaunchUtils.hpp"
#include "Workspace/tests/LaunchTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace WindowLaunchUtilsTests {

using namespace LaunchTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Workspace::AppOpenNewWindowError;

class WindowLaunchUtils : public ServedMachine {
protected:
    WindowLaunchUtils() { resetSharedLookups(); }
    ~WindowLaunchUtils() override { resetSharedLookups(); }

    // The next Mac's processes may have the same pids and launch dates.
    static void resetSharedLookups() {
        Workspace::AXWindowElementLookup::resetSharedForTesting();
        EXPECT_TRUE(WindowToolsTesting::threadsEnded(WindowTools::WorkerThreadManager::shared()->resetForTesting()));
        auto cache = WindowTools::PIDApplicationCache::shared();
        cache->runningApplicationCache.removeAll();
        cache->executableURLCache.removeAll();
        cache->pidBundleIdentifierCache.removeAll();
    }

    Workspace::WindowLaunchUtils utils{"com.example.editor", nullptr};
    Workspace::WindowLaunchUtils waiter{"com.example.editor", Workspace::WindowLaunchSnapshotHub::shared()};

    struct WaitOutcome {
        std::optional<Workspace::WorkspaceLaunchedWindow> window;
        std::exception_ptr error;
        Concurrency::Duration took{};
    };
    Task<WaitOutcome> waitOutcome(Concurrency::Duration timeout, std::optional<std::int32_t> expected,
                                  Workspace::WindowLaunchUtils::WindowOperation operation) {
        WaitOutcome outcome;
        auto start = Concurrency::ContinuousClock::now();
        try {
            auto waiting = waiter.waitForNewWindow(timeout, Concurrency::ContinuousClock{}, expected, operation);
            outcome.window = co_await std::move(waiting);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.took = Concurrency::ContinuousClock::now() - start;
        co_return outcome;
    }
    // After a wait: nobody listens to the hub any more and its poller has stopped.
    void expectTheHubIsLeft() {
        auto status = TestRuntime::run([]() -> Task<Workspace::WindowLaunchSnapshotHub::Status> {
            auto reading = Workspace::WindowLaunchSnapshotHub::shared()->status();
            co_return co_await std::move(reading);
        });
        EXPECT_EQ(status.subscriberCount, 0u);
        EXPECT_FALSE(status.hasLoopTask);
    }
    Simulator::WindowID windowTitled(const std::string& title) const {
        for (const auto& candidate : machine->windowsFrontToBack()) {
            if (candidate.title == title) {
                return candidate.id;
            }
        }
        throw std::runtime_error("no window " + title);
    }
    Simulator::WindowID newEditorWindow(const std::string& title, bool fullScreen = false) {
        auto editor = *machine->processForBundleIdentifier("com.example.editor");
        auto id = machine->createWindow(editor, Simulator::WindowSpec::titled(title, CGRectMake(200, 150, 640, 480)));
        if (fullScreen) {
            machine->setAccessibilityAttribute(editor, *machine->windowElement(id), "AXFullScreen", CFValue(true));
        }
        return id;
    }

    std::vector<std::string> leftovers() const { return TemplateTesting::namesIn(temporary.url()); }

    // The shell script's outcome: its bytes, or the error.
    struct Outcome {
        std::optional<std::string> bytes;
        std::exception_ptr error;
        Concurrency::Duration took{};
    };
    Task<Outcome> outcomeOf(std::string script, std::vector<std::string> arguments = {},
                            Concurrency::Duration limit = Workspace::WindowLaunchUtils::scriptTimeLimit) {
        Outcome outcome;
        auto start = Concurrency::Runtime::now();
        try {
            auto running = utils.runShellScript(script, arguments, limit);
            outcome.bytes = (co_await std::move(running)).toString();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.took = Concurrency::Runtime::now() - start;
        co_return outcome;
    }
};

TEST_F(WindowLaunchUtils, ExitStatusGivesTheReasonAndTheFolderGoesOnEveryPath) {
    struct Case {
        std::string script;
        std::optional<std::string> bytes;
        std::optional<std::string> reason;
    };
    std::vector<Case> cases{
        {"printf 'one\\ntwo'", "one\ntwo", std::nullopt},
        {"printf '%s|' \"$0\" \"$1\" \"$2\"", "zsh|first value|$(second)|", std::nullopt},
        {"echo '  went wrong  ' >&2; echo ignored; exit 3", std::nullopt,
         "Shell command failed (exit status 3).\nwent wrong"},
        {"echo '\tfrom stdout\n'; exit 1", std::nullopt, "Shell command failed (exit status 1).\nfrom stdout"},
        {"exit 1", std::nullopt, "Shell command failed (exit status 1)."},
        {"head -c 5000000 /dev/zero", std::nullopt, "Shell command output is larger than 4194304 bytes."},
    };
    std::vector<std::string> values{"first value", "$(second)"};
    auto failedBefore = TemplateTesting::loggedLinesWith(
        {"Workspace restore command failed", "bundleID: com.example.editor", "exit status 3"});
    TestRuntime::run([&]() -> Task<void> {
        for (const auto& test : cases) {
            auto running = outcomeOf(test.script, values);
            auto outcome = co_await std::move(running);
            EXPECT_EQ(outcome.bytes, test.bytes) << test.script;
            auto error = launchError(outcome.error);
            EXPECT_EQ(error ? std::optional(error->text()) : std::nullopt, test.reason) << test.script;
            if (error) {
                EXPECT_EQ(error->errorDescription(), "Launch Failed. Reason: " + *test.reason);
            }
            EXPECT_TRUE(leftovers().empty()) << test.script;
        }
    });
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"Workspace restore command failed", "bundleID: com.example.editor",
                                                 "exit status 3"})),
              failedBefore + 1);
}

// The command's output files go on the temporary folder's disk: when it is full or read-only the command does not
// run, and the failure says why.
TEST_F(WindowLaunchUtils, ACommandOnAFullOrReadOnlyTemporaryDiskFailsWithTheDisksReason) {
    struct Clearing {
        ~Clearing() { Foundation::FileFaults::clear(); }
    } clearing;
    const std::pair<Foundation::FileFault, std::string> cases[] = {
        {Foundation::FileFault::full, "There isn't enough space to save the file"},
        {Foundation::FileFault::readOnly, "is read-only."},
    };
    for (const auto& [fault, reason] : cases) {
        Foundation::FileFaults::set(temporary.url().path(), fault);
        auto outcome = TestRuntime::run([&]() -> Task<Outcome> {
            auto running = outcomeOf("echo ran");
            co_return co_await std::move(running);
        });
        EXPECT_FALSE(outcome.bytes) << reason;
        auto error = launchError(outcome.error);
        ASSERT_TRUE(error) << reason;
        EXPECT_NE(error->text().find(reason), std::string::npos) << error->text();
        Foundation::FileFaults::clear();
        EXPECT_TRUE(leftovers().empty()) << reason;
    }
}

// The limit runs on the machine's clock while the child waits on it: 10 s cost no real time.
TEST_F(WindowLaunchUtils, TheTimeLimitEndsTheCommandWithLaunchTimeout) {
    auto cancelledBefore =
        TemplateTesting::loggedLinesWith({"Workspace restore command cancelled", "com.example.editor"});
    auto realStart = std::chrono::steady_clock::now();
    auto outcome = TestRuntime::run([&]() -> Task<Outcome> {
        auto running = outcomeOf("machine sleep 60; echo finished");
        co_return co_await std::move(running);
    });
    auto error = launchError(outcome.error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, AppOpenNewWindowError::launchTimeout("com.example.editor"));
    EXPECT_EQ(error->errorDescription(), "Opening a new window timed out.");
    EXPECT_GE(outcome.took, Concurrency::seconds(10));
    EXPECT_LT(outcome.took, Concurrency::seconds(11));
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(20));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"Workspace restore command cancelled", "com.example.editor"})),
              cancelledBefore + 1);
}

// The signal reaches the whole group; a child that ignores it is killed after the grace, so the call ends.
TEST_F(WindowLaunchUtils, AChildIgnoringTheSignalIsKilledAfterTheGrace) {
    auto marker = temporary.url().appendingPathComponent("survived").path();
    auto outcome = TestRuntime::run([&]() -> Task<Outcome> {
        std::vector<std::string> arguments{marker};
        auto running = outcomeOf("trap '' TERM; machine sleep 60; touch \"$1\"", arguments);
        co_return co_await std::move(running);
    });
    EXPECT_EQ(launchError(outcome.error), AppOpenNewWindowError::launchTimeout("com.example.editor"));
    EXPECT_GE(outcome.took, Concurrency::seconds(12));
    EXPECT_LT(outcome.took, Concurrency::seconds(13));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WindowLaunchUtils, CancellationStopsTheCommandOrNeverStartsIt) {
    auto cancelledBefore =
        TemplateTesting::loggedLinesWith({"Workspace restore command cancelled", "com.example.editor"});
    auto marker = temporary.url().appendingPathComponent("started").path();
    TestRuntime::run([&]() -> Task<void> {
        // Cancelled before the start: nothing runs, the folder still goes.
        auto process = Foundation::Process::make();
        process->executableURL = Foundation::URL::fileURLWithPath("/bin/zsh");
        process->arguments = {"-c", "touch \"$1\"", "zsh", marker};
        auto early = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<Foundation::Data> {
            // The command is asked for by a task that is cancelled already.
            try {
                co_await Concurrency::sleep(Concurrency::seconds(1));
            } catch (const Concurrency::CancellationError&) {
            }
            auto command = utils.executeProcess(process, "Shell command", SIGTERM);
            co_return co_await std::move(command);
        });
        early.cancel();
        auto waitingEarly = failureOf([&]() -> Task<void> { co_await early.value(); });
        auto error = co_await std::move(waitingEarly);
        EXPECT_TRUE(isCancellation(error));
        EXPECT_EQ(process->processIdentifier(), 0);

        // Cancelled while it runs: the child hears the signal and the caller gets a cancellation error.
        auto start = Concurrency::Runtime::now();
        auto running = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<Foundation::Data> {
            std::vector<std::string> arguments{marker};
            auto command = utils.runShellScript("machine sleep 60; touch \"$1\"", arguments,
                                                Workspace::WindowLaunchUtils::scriptTimeLimit);
            co_return co_await std::move(command);
        });
        co_await Concurrency::sleep(Concurrency::seconds(3));
        running.cancel();
        auto waitingRunning = failureOf([&]() -> Task<void> { co_await running.value(); });
        error = co_await std::move(waitingRunning);
        EXPECT_TRUE(isCancellation(error));
        EXPECT_LT(Concurrency::Runtime::now() - start, Concurrency::seconds(4));
    });
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"Workspace restore command cancelled", "com.example.editor"})),
              cancelledBefore + 2);
}

TEST_F(WindowLaunchUtils, LogsKeepScriptsButNotPasswords) {
    EXPECT_EQ(Workspace::WindowLaunchUtils::loggedArguments({}), std::nullopt);
    EXPECT_EQ(Workspace::WindowLaunchUtils::loggedArguments(
                  {"-lc", "curl https://me:s3cret@example.com/a ftp://x:y@host", "zsh", "http://plain.example/p"}),
              "-lc\ncurl https://me:***@example.com/a ftp://x:***@host\nzsh\nhttp://plain.example/p");
    TestRuntime::run([&]() -> Task<void> {
        std::vector<std::string> arguments{"https://user:hunter2@example.com/path"};
        auto running = outcomeOf("echo \"$1\"", arguments);
        co_await std::move(running);
    });
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"hunter2"})), 0u);
    EXPECT_GE((TemplateTesting::loggedLinesWith({"https://user:***@example.com/path"})), 1u);
}

TEST_F(WindowLaunchUtils, CommandNPostsTwoEventsToTheProcess) {
    auto pid = *machine->processForBundleIdentifier("com.example.editor");
    machine->clearPostedEvents();
    auto completedBefore = TemplateTesting::loggedLinesWith(
        {"Workspace restore command completed", "command: Command-N", "result: keyboard events posted"});
    TestRuntime::run([&]() -> Task<void> {
        auto posting = utils.simulateCommandN(pid);
        co_await std::move(posting);
    });
    auto events = machine->postedEvents();
    ASSERT_EQ(events.size(), 2u);
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(events[index].type, index == 0 ? 10u : 11u);
        EXPECT_EQ(events[index].keyCode, 45);
        EXPECT_EQ(events[index].flags, 0x100000u);
        EXPECT_EQ(events[index].destination, Simulator::SyntheticEvent::Destination::process);
        EXPECT_EQ(events[index].targetPID, pid);
    }
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"Workspace restore command completed", "command: Command-N",
                                                "result: keyboard events posted"})),
              completedBefore + 1);
}

TEST_F(WindowLaunchUtils, AppleScriptErrorsBecomeLaunchFailures) {
    struct Case {
        std::string source;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"display dialog \"x\"", "NSAppleScriptErrorMessage = \"Expected end of line but found identifier.\";"},
        {"tell application id \"com.example.missing\" to activate",
         "NSAppleScriptErrorMessage = \"Can’t get application id \\\"com.example.missing\\\".\";"},
        {"tell application id \"com.example.editor\" to activate", std::nullopt},
    };
    TestRuntime::run([&]() -> Task<void> {
        for (const auto& test : cases) {
            auto querying = failureOf([&] { return utils.queryAppleScript(test.source); });
            auto error = launchError(co_await std::move(querying));
            EXPECT_EQ(error.has_value(), test.failure.has_value()) << test.source;
            if (error && test.failure) {
                EXPECT_NE(error->text().find(*test.failure), std::string::npos) << error->text();
            }
        }
        // A script without a value gives the null descriptor.
        auto activating = utils.queryAppleScript("tell application id \"com.example.editor\" to activate");
        auto activated = co_await std::move(activating);
        EXPECT_EQ(activated->descriptorType(), typeNull);
    });
}

// The application's windows in a snapshot: its lines sorted as text, its entries in window-list order.
TEST_F(WindowLaunchUtils, CandidateLinesAreSortedAndEntriesKeepTheListOrder) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto spec = [](CGWindowID id) {
        auto made = Simulator::WindowSpec::titled("W" + std::to_string(id), CGRectMake(100, 100, 300, 300));
        made.id = id;
        return made;
    };
    for (CGWindowID id : {9u, 10u, 11u, 12u, 13u, 14u}) {
        machine->createWindow(editor, spec(id));
    }
    machine->setWindowOrderedIn(11, false);
    auto launched = Foundation::Date::fromTimeIntervalSince1970(1700000000);
    using Meta = Workspace::WindowLaunchCGWindowSnapshot::ProcessMeta;
    Workspace::WindowLaunchCGWindowSnapshot snapshot;
    auto record = [](CGWindowID id, std::int32_t pid) {
        WindowTools::CGWindowInfo info;
        info.windowNumber = id;
        info.ownerPID = pid;
        return info;
    };
    // 9, 10, 11: the editor itself; 12: a helper without a launch date; 13: a helper under the editor;
    // 14: another application's; 15: a process without facts.
    snapshot.windows = {record(9, 500), record(10, 500), record(11, 500), record(12, 501),
                        record(13, 502), record(14, 503), record(15, 504)};
    snapshot.processMetaByPID = {
        {500, Meta{0, launched, {"com.example.editor"}}},
        {501, Meta{500, std::nullopt, {"com.example.editor", "com.example.helper"}}},
        {502, Meta{500, launched, {"com.example.editor", "com.example.helper"}}},
        {503, Meta{503, launched, {"com.example.editor.other"}}},
    };
    auto inventory = utils.candidateInventory(snapshot);
    EXPECT_EQ(inventory.lines, (std::vector<std::string>{
                                   "id=10 pid=500 appPID=500",
                                   "id=11 pid=500 rejected=notOrderedIn",
                                   "id=12 pid=501 rejected=missingProcessLaunchDate",
                                   "id=13 pid=502 appPID=500",
                                   "id=9 pid=500 appPID=500",
                               }));
    using Entry = Workspace::WindowLaunchInventoryEntry;
    EXPECT_EQ(inventory.entries, (std::vector<Entry>{{{9, 500, launched}, 500},
                                                     {{10, 500, launched}, 500},
                                                     {{13, 502, launched}, 500}}));

    Workspace::WindowLaunchUtils viewer{"com.example.viewer", nullptr};
    auto none = viewer.candidateInventory(snapshot);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_TRUE(none.lines.empty());
}

TEST_F(WindowLaunchUtils, RejectionReasonsDecideInTheirOrder) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    struct Case {
        const char* name;
        std::string role;
        std::string subrole;
        bool minimized;
        bool fullScreen;
        CGWindowLevel level;
        std::optional<std::string> reason;
    };
    // Manageability decides first: a dialog that is not minimised is no manageable window here.
    const Case cases[] = {
        {"a standard window", "AXWindow", "AXStandardWindow", false, false, kCGNormalWindowLevel, std::nullopt},
        {"a full-screen standard window", "AXWindow", "AXStandardWindow", false, true, kCGNormalWindowLevel,
         "fullscreen"},
        {"a dialog", "AXWindow", "AXDialog", false, false, kCGNormalWindowLevel, "notNormalWindow"},
        {"a minimised dialog", "AXWindow", "AXDialog", true, false, kCGNormalWindowLevel, std::nullopt},
        {"a minimised full-screen dialog", "AXWindow", "AXDialog", true, true, kCGNormalWindowLevel, "fullscreen"},
        {"a floating panel", "AXWindow", "AXFloatingWindow", false, false, kCGNormalWindowLevel, "notNormalWindow"},
        {"above the ordinary layer", "AXWindow", "AXStandardWindow", false, false, kCGFloatingWindowLevel,
         "notNormalWindow"},
        {"without a subrole", "AXWindow", "", false, false, kCGNormalWindowLevel, "notStandardSubrole"},
        {"a layout area", "AXLayoutArea", "AXWhatever", false, false, kCGNormalWindowLevel, "notStandardSubrole"},
    };
    for (const auto& entry : cases) {
        auto id = machine->createWindow(editor, Simulator::WindowSpec::titled(entry.name, CGRectMake(200, 200, 500, 400)));
        auto element = *machine->windowElement(id);
        Simulator::WindowAccessibility facts;
        facts.subrole = entry.subrole.empty() ? "AXStandardWindow" : entry.subrole;
        machine->setWindowAccessibility(id, facts);
        if (entry.subrole.empty()) {
            machine->setAccessibilityAttributeError(editor, element, "AXSubrole", kAXErrorNoValue);
        }
        if (entry.role != "AXWindow") {
            machine->setAccessibilityAttribute(editor, element, "AXRole", CFValue(entry.role));
        }
        machine->setWindowMinimized(id, entry.minimized);
        machine->setWindowLevel(id, entry.level);
        if (entry.fullScreen) {
            machine->setAccessibilityAttribute(editor, element, "AXFullScreen", CFValue(true));
        }
        auto reference = ::AXUIElement::make(::AXUIElement::Kind::element, editor, element);
        EXPECT_EQ(Workspace::WindowLaunchUtils::rejectionReason(reference), entry.reason) << entry.name;
        machine->closeWindow(id);
    }
}

TEST_F(WindowLaunchUtils, TheOperationTaskChecksTheReportedWindow) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto window = machine->createWindow(editor, Simulator::WindowSpec::titled("Reported", CGRectMake(0, 0, 300, 300)));
    auto reporting = [](std::optional<CGWindowID> id) -> Workspace::WindowLaunchUtils::WindowOperation {
        return [id]() -> Task<std::optional<CGWindowID>> { co_return id; };
    };
    auto waitID = Foundation::UUID();
    auto nilBefore = TemplateTesting::loggedLinesWith(
        {"Workspace restore window command returned", waitID.uuidString(), "reportedWindowID: nil"});
    TestRuntime::run([&]() -> Task<void> {
        auto nothing = utils.operationTask(reporting(std::nullopt), waitID);
        auto reportedNothing = co_await std::move(nothing);
        EXPECT_EQ(reportedNothing, std::nullopt);

        auto found = utils.operationTask(reporting(window), waitID);
        auto reported = co_await std::move(found);
        EXPECT_EQ(reported,
                  (Workspace::WorkspaceLaunchedWindow{window, editor, WindowTools::processStartDate(editor),
                                                      Workspace::WorkspaceLaunchedWindow::Source::operation}));

        auto unknown = failureOf([&] { return utils.operationTask(reporting(987654), waitID); });
        auto unknownFailure = co_await std::move(unknown);
        const auto* notFound = LiveCaptureTesting::restoreErrorCase<Workspace::WorkspaceRestoreError::WindowIDNotFound>(
            unknownFailure);
        EXPECT_TRUE(notFound && *notFound == (Workspace::WorkspaceRestoreError::WindowIDNotFound{987654, ""}));

        // The operation's own failure passes unchanged.
        auto failing = failureOf([&] {
            return utils.operationTask(
                []() -> Task<std::optional<CGWindowID>> {
                    throw AppOpenNewWindowError::launchFailed("no");
                    co_return std::nullopt;
                },
                waitID);
        });
        auto failure = co_await std::move(failing);
        EXPECT_EQ(launchError(failure), AppOpenNewWindowError::launchFailed("no"));
    });
    EXPECT_EQ((TemplateTesting::loggedLinesWith(
                  {"Workspace restore window command returned", waitID.uuidString(), "reportedWindowID: nil"})),
              nilBefore + 1);

    using Launched = Workspace::WorkspaceLaunchedWindow;
    EXPECT_NE((Launched{1, 2, std::nullopt, Launched::Source::operation}),
              (Launched{1, 2, std::nullopt, Launched::Source::inventoryDifference}));
    EXPECT_EQ(Launched::sourceFromRawValue(Launched::rawValue(Launched::Source::inventoryDifference)),
              Launched::Source::inventoryDifference);
    EXPECT_EQ(Launched::sourceFromRawValue("Operation"), std::nullopt);
}

// MARK: - Waiting for a new window

static Workspace::WindowLaunchUtils::WindowOperation reporting(std::optional<CGWindowID> id, int* runs = nullptr) {
    return [id, runs]() -> Task<std::optional<CGWindowID>> {
        if (runs) {
            ++*runs;
        }
        co_return id;
    };
}

// The operation's own answer ends the wait at once, whatever it is; a deadline already reached runs nothing.
TEST_F(WindowLaunchUtils, TheOperationsAnswerEndsTheWaitAtOnce) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto doc = windowTitled("Doc");
    int runs = 0;
    auto endedBefore =
        TemplateTesting::loggedLinesWith({"Workspace restore window polling ended", "pollCount: 0", "com.example.editor"});
    TestRuntime::run([&]() -> Task<void> {
        auto reported = waitOutcome(Concurrency::seconds(10), std::nullopt, reporting(doc));
        auto found = co_await std::move(reported);
        EXPECT_EQ(found.window, (Workspace::WorkspaceLaunchedWindow{doc, editor, WindowTools::processStartDate(editor),
                                                                    Workspace::WorkspaceLaunchedWindow::Source::operation}));
        EXPECT_EQ(found.took, Concurrency::Duration::zero());

        auto unknown = waitOutcome(Concurrency::seconds(10), std::nullopt, reporting(987654));
        auto notFound = co_await std::move(unknown);
        const auto* missing =
            LiveCaptureTesting::restoreErrorCase<Workspace::WorkspaceRestoreError::WindowIDNotFound>(notFound.error);
        EXPECT_TRUE(missing && *missing == (Workspace::WorkspaceRestoreError::WindowIDNotFound{987654, ""}));
        EXPECT_EQ(notFound.took, Concurrency::Duration::zero());

        auto throwing = waitOutcome(Concurrency::seconds(10), std::nullopt, []() -> Task<std::optional<CGWindowID>> {
            throw AppOpenNewWindowError::launchFailed("no");
            co_return std::nullopt;
        });
        auto thrown = co_await std::move(throwing);
        EXPECT_EQ(launchError(thrown.error), AppOpenNewWindowError::launchFailed("no"));
        EXPECT_EQ(thrown.took, Concurrency::Duration::zero());

        for (auto timeout : {Concurrency::Duration::zero(), Concurrency::seconds(-1)}) {
            auto late = waitOutcome(timeout, std::nullopt, reporting(doc, &runs));
            auto expired = co_await std::move(late);
            EXPECT_EQ(launchError(expired.error), AppOpenNewWindowError::launchTimeout("com.example.editor"));
        }
        EXPECT_EQ(runs, 0);
    });
    EXPECT_GE((TemplateTesting::loggedLinesWith(
                  {"Workspace restore window polling ended", "pollCount: 0", "com.example.editor"})),
              endedBefore + 3);
    expectTheHubIsLeft();
}

// At the deadline the operation is cancelled and awaited; one that ignores its cancellation holds the answer
// back, and the window it reports late is still a time-out.
TEST_F(WindowLaunchUtils, AtTheDeadlineTheOperationIsCancelledAndAwaited) {
    auto doc = windowTitled("Doc");
    TestRuntime::run([&]() -> Task<void> {
        std::optional<Concurrency::Duration> cancelledAfter;
        auto start = Concurrency::ContinuousClock::now();
        auto slow = waitOutcome(Concurrency::seconds(2), std::nullopt, [&]() -> Task<std::optional<CGWindowID>> {
            try {
                co_await Concurrency::sleep(Concurrency::seconds(30));
            } catch (const Concurrency::CancellationError&) {
                cancelledAfter = Concurrency::ContinuousClock::now() - start;
                throw;
            }
            co_return std::nullopt;
        });
        auto timedOut = co_await std::move(slow);
        EXPECT_EQ(launchError(timedOut.error), AppOpenNewWindowError::launchTimeout("com.example.editor"));
        EXPECT_EQ(timedOut.took, Concurrency::seconds(2));
        EXPECT_EQ(cancelledAfter, Concurrency::seconds(2));

        auto stubborn = waitOutcome(Concurrency::seconds(2), std::nullopt, [doc]() -> Task<std::optional<CGWindowID>> {
            // Waits 3 s whatever happens to its task.
            auto pause = Task<void>::detached([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(3)); });
            co_await pause.value();
            co_return doc;
        });
        auto late = co_await std::move(stubborn);
        EXPECT_EQ(launchError(late.error), AppOpenNewWindowError::launchTimeout("com.example.editor"));
        EXPECT_EQ(late.took, Concurrency::seconds(3));
    });
    expectTheHubIsLeft();
}

// New windows are judged highest number first: a full-screen one is passed over, the baseline's windows never
// count, and the first that passes is the answer.
TEST_F(WindowLaunchUtils, NewWindowsAreJudgedHighestFirstAgainstTheBaseline) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto doc = windowTitled("Doc");
    TestRuntime::run([&]() -> Task<void> {
        // Two at once: the higher is full screen, so the lower is taken.
        std::vector<Simulator::WindowID> made;
        // Window numbers start afresh with each Mac: only this wait's lines count.
        // Across the rolled-over files too: a roll during the wait would otherwise hide this wait's lines.
        auto logStart = LogFiles::allLoggedLines().size();
        auto judgedLines = [&made, logStart] {
            auto lines = LogFiles::allLoggedLines();
            return std::count_if(lines.begin() + static_cast<long>(std::min(logStart, lines.size())), lines.end(),
                                 [&made](const std::string& line) {
                                     return line.find("Workspace restore window poll changed") != std::string::npos &&
                                            line.find("id=" + std::to_string(made[1]) + " rejected=fullscreen") !=
                                                std::string::npos &&
                                            line.find("id=" + std::to_string(made[0]) +
                                                      " accepted=inventoryDifference") != std::string::npos;
                                 });
        };
        auto pair = waitOutcome(Concurrency::seconds(10), std::nullopt, [&]() -> Task<std::optional<CGWindowID>> {
            made.push_back(newEditorWindow("Low"));
            made.push_back(newEditorWindow("High", true));
            co_return std::nullopt;
        });
        auto tie = co_await std::move(pair);
        CO_ASSERT_TRUE(tie.window.has_value());
        CO_ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(tie.window->windowID, made[0]);
        EXPECT_EQ(tie.window->pid, editor);
        EXPECT_EQ(tie.window->source, Workspace::WorkspaceLaunchedWindow::Source::inventoryDifference);
        EXPECT_EQ(judgedLines(), 1);

        // Only a full-screen window at first: it and the baseline's window are turned down and polling goes on
        // until a window that passes comes.
        made.clear();
        auto later = waitOutcome(Concurrency::seconds(10), std::nullopt, [&]() -> Task<std::optional<CGWindowID>> {
            made.push_back(newEditorWindow("Full", true));
            Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
                co_await Concurrency::sleep(Concurrency::seconds(1));
                made.push_back(newEditorWindow("Plain"));
            });
            co_return std::nullopt;
        });
        auto plain = co_await std::move(later);
        CO_ASSERT_TRUE(plain.window.has_value());
        CO_ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(plain.window->windowID, made[1]);
        EXPECT_GE(plain.took, Concurrency::seconds(1));
        EXPECT_GE((TemplateTesting::loggedLinesWith({"Workspace restore window poll changed",
                                                     "id=" + std::to_string(made[0]) + " rejected=fullscreen",
                                                     "id=" + std::to_string(doc) + " rejected=preexisting"})),
                  1u);
    });
    expectTheHubIsLeft();
}

// With an expected process, a window of another application process is turned down, and one of a child
// process of the expected one passes, answered with its own owner.
TEST_F(WindowLaunchUtils, TheExpectedProcessIsTheRootOfTheWindowsOwner) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    TestRuntime::run([&]() -> Task<void> {
        Simulator::WindowID helperWindow = 0;
        Simulator::PID helper = 0;
        auto opening = [&]() -> Task<std::optional<CGWindowID>> {
            Simulator::ProcessSpec spec;
            spec.name = "Editor Helper";
            spec.executablePath = "/Applications/Editor.app/Contents/Helpers/Editor Helper";
            spec.parent = editor;
            spec.isApplication = true;
            spec.activationPolicy = Simulator::ActivationPolicy::accessory;
            spec.bundleIdentifier = "com.example.editor.helper";
            spec.connectToWindowServer = true;
            helper = machine->startProcess(spec);
            helperWindow = machine->createWindow(helper, Simulator::WindowSpec::titled("Helper", CGRectMake(50, 50, 400, 300)));
            co_return std::nullopt;
        };
        auto wrongProcess = waitOutcome(Concurrency::seconds(1), editor + 4242, opening);
        auto refused = co_await std::move(wrongProcess);
        EXPECT_EQ(launchError(refused.error), AppOpenNewWindowError::launchTimeout("com.example.editor"));
        EXPECT_GE((TemplateTesting::loggedLinesWith({"Workspace restore window poll changed",
                                                     "id=" + std::to_string(helperWindow) + " rejected=unexpectedAppPID"})),
                  1u);

        auto rightProcess = waitOutcome(Concurrency::seconds(10), editor, opening);
        auto accepted = co_await std::move(rightProcess);
        CO_ASSERT_TRUE(accepted.window.has_value());
        EXPECT_EQ(accepted.window->windowID, helperWindow);
        EXPECT_EQ(accepted.window->pid, helper);
    });
    expectTheHubIsLeft();
}

// The same inventory poll after poll is written once; a stream that ends is a time-out, not a cancellation.
TEST_F(WindowLaunchUtils, UnchangedPollsAreLoggedOnceAndAnEndedStreamIsATimeOut) {
    auto changedBefore =
        TemplateTesting::loggedLinesWith({"Workspace restore window poll changed", "bundleID: com.example.editor"});
    TestRuntime::run([&]() -> Task<void> {
        auto waiting = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<WaitOutcome> {
            auto waitingForNothing = waitOutcome(Concurrency::seconds(5), std::nullopt, reporting(std::nullopt));
            co_return co_await std::move(waitingForNothing);
        });
        co_await Concurrency::sleep(Concurrency::seconds(1));
        auto reading = Workspace::WindowLaunchSnapshotHub::shared()->status();
        auto status = co_await std::move(reading);
        CO_ASSERT_EQ(status.subscriberIDs.size(), 1u);
        auto leaving = Workspace::WindowLaunchSnapshotHub::shared()->unsubscribe(status.subscriberIDs[0]);
        co_await std::move(leaving);
        auto outcome = co_await waiting.value();
        EXPECT_EQ(launchError(outcome.error), AppOpenNewWindowError::launchTimeout("com.example.editor"));
        EXPECT_EQ(outcome.took, Concurrency::seconds(1));
    });
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"Workspace restore window poll changed", "bundleID: com.example.editor"})),
              changedBefore + 1);
    expectTheHubIsLeft();
}

TEST_F(WindowLaunchUtils, ACallerCancelledAsTheWindowIsFoundGetsTheCancellationError) {
    auto doc = windowTitled("Doc");
    TestRuntime::run([&]() -> Task<void> {
        std::optional<Concurrency::TaskHandle<WaitOutcome>> caller;
        caller = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<WaitOutcome> {
            auto waiting = waitOutcome(Concurrency::seconds(10), std::nullopt, [&]() -> Task<std::optional<CGWindowID>> {
                caller->cancel();
                co_return doc;
            });
            co_return co_await std::move(waiting);
        });
        auto outcome = co_await caller->value();
        EXPECT_FALSE(outcome.window.has_value());
        EXPECT_TRUE(isCancellation(outcome.error));
    });
    expectTheHubIsLeft();
}

} // namespace WindowLaunchUtilsTests
