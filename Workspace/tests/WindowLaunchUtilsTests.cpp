#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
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
    Workspace::WindowLaunchUtils utils{"com.example.editor", nullptr};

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

} // namespace WindowLaunchUtilsTests
