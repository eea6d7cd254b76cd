/*
 * Runs the command-line handle of the companion against a launcher script and checks what it
 * sends, what it returns and what it leaves behind. A test writes a scenario file, runs a command
 * through the handle, and then reads the recorded argument lists and the names of leftover run
 * folders. Reads such as "state" go out once, while mutations carry a request identifier and, when
 * the answer is lost, are settled by polling "operation" with that identifier. The last two tests
 * skip processes and pass their own runner to the mutation logic, so they can count runs and
 * choose the errors.
 */
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/Companion/WorkspaceVantrelCLI.hpp"
#include "Workspace/tests/CompanionTesting.hpp"
#include "Workspace/tests/LaunchTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace WorkspaceVantrelCLITests {

using namespace LaunchTesting;
using namespace CompanionTesting;
using Concurrency::seconds;
using Concurrency::Task;
using Concurrency::TestRuntime;
using VantrelCLI::CLIError;
using VantrelCLI::CLIResponse;
using Handle = Workspace::WorkspaceVantrelCLI;

inline constexpr const char* companionWorld = R"({
  "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}],
  "applications": [{"bundleIdentifier": "app.vantrel.Vantrel", "name": "Vantrel"}]
})";

// The companion as an application of the simulated Mac, and the stand-in tool behind a launcher script that
// hands it this test's scenario.
class WorkspaceVantrelCLI : public ServedMachine {
protected:
    WorkspaceVantrelCLI() : ServedMachine(companionWorld) {
        // The folder has to exist first: an output stream creates a file but not its parent
        // folder, and would fail without throwing.
        std::filesystem::create_directory(folder());
        // The stream is a temporary, closed at the end of this statement, so the script is
        // completely written before it is made executable and run.
        std::ofstream(launcherPath()) << "#!/bin/sh\nVANTREL_STAND_IN_SCENARIO='" << scenarioPath() << "' exec '"
                                      << VANTREL_CLI_STAND_IN << "' \"$@\"\n";
        ::chmod(launcherPath().c_str(), 0755);
        scenario({});
    }

    std::string folder() const { return temporary.url().appendingPathComponent("stand-in").path(); }
    std::string launcherPath() const { return folder() + "/vantrel"; }
    std::string scenarioPath() const { return folder() + "/scenario.json"; }
    std::string recordPath() const { return folder() + "/calls.jsonl"; }
    std::string markerPath() const { return folder() + "/answered"; }

    // Replies are keyed by command, and a command has an array of steps. The file is rewritten
    // whole, so a second call replaces the earlier scenario.
    void scenario(nlohmann::json replies) {
        nlohmann::json state = {{"sessionId", "S1"}, {"windows", nlohmann::json::array()}};
        std::ofstream(scenarioPath()) << nlohmann::json{
            {"record", recordPath()}, {"state", state}, {"replies", std::move(replies)}}.dump();
    }

    // Every argument list the tool received, in order.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> all;
        // If the record does not exist, the stream fails to open, the loop does not run and the
        // result is empty. That lets an empty list stand for "no tool ran".
        std::ifstream record(recordPath());
        std::string line;
        while (std::getline(record, line)) {
            all.push_back(nlohmann::json::parse(line)["arguments"].get<std::vector<std::string>>());
        }
        return all;
    }

    std::vector<std::string> runFolders() const {
        std::vector<std::string> found;
        for (const auto& name : TemplateTesting::namesIn(temporary.url())) {
            if (name.rfind("workspace-cli-", 0) == 0) {
                found.push_back(name);
            }
        }
        return found;
    }

    // Needs a running companion, because the lookup result is dereferenced unchecked. The start
    // date is read along with the pid, since a pid alone could later belong to another process.
    Handle handle() const {
        auto pid = *machine->processForBundleIdentifier("app.vantrel.Vantrel");
        return Handle{Foundation::URL::fileURLWithPath(launcherPath()), pid, WindowTools::processStartDate(pid)};
    }

    // Exactly one of reply and error is set after a run; the duration is set in both cases.
    struct Outcome {
        std::optional<CLIResponse> reply;
        std::exception_ptr error;
        Concurrency::Duration took{};
    };
    // The handle and the arguments are taken by value: a coroutine keeps its parameters in its
    // frame, whereas a reference could dangle once the task is suspended.
    static Task<Outcome> outcomeOf(Handle cli, std::vector<std::string> arguments) {
        Outcome outcome;
        auto start = Concurrency::ContinuousClock::now();
        try {
            auto running = cli.execute(std::move(arguments));
            outcome.reply = co_await std::move(running);
        } catch (...) {
            // The exception is stored instead of examined here, so that callers can compare it
            // outside the coroutine and the duration is still measured for a failed run.
            outcome.error = std::current_exception();
        }
        outcome.took = Concurrency::ContinuousClock::now() - start;
        co_return outcome;
    }
    Outcome run(std::vector<std::string> arguments) {
        // Capturing by reference works because the call returns the outcome itself, so the locals
        // outlive the task.
        return TestRuntime::run([&]() -> Task<Outcome> {
            auto running = outcomeOf(handle(), arguments);
            co_return co_await std::move(running);
        });
    }
};

TEST_F(WorkspaceVantrelCLI, HandlesAreEqualByToolProcessAndStartDate) {
    auto base = handle();
    auto otherDate = base;
    otherDate.processLaunchDate = Foundation::Date::fromTimeIntervalSince1970(5);
    auto noDate = base;
    noDate.processLaunchDate.reset();
    auto otherPid = base;
    otherPid.pid += 1;
    auto otherTool = base;
    otherTool.executableURL = Foundation::URL::fileURLWithPath("/elsewhere/vantrel");
    // A second handle reads pid and start date anew, so equality also shows that both come out the
    // same for one running process.
    EXPECT_EQ(base, handle());
    for (const auto& different : {otherDate, noDate, otherPid, otherTool}) {
        EXPECT_NE(base, different);
    }
    // Two missing dates count as equal, although a missing date differs from a present one.
    auto bothWithout = noDate;
    EXPECT_EQ(noDate, bothWithout);
}

// A gone or replaced companion, or a refused argument list: no process starts.
TEST_F(WorkspaceVantrelCLI, TheChecksBeforeARunStartNoProcess) {
    auto pid = handle().pid;
    auto wrongDate = handle();
    wrongDate.processLaunchDate = Foundation::Date::fromTimeIntervalSince1970(5);
    auto noDate = handle();
    noDate.processLaunchDate.reset();
    // The third case is a mutation: a failed process check must surface at once and must not be
    // taken for a lost answer that needs polling.
    std::vector<std::pair<Handle, std::vector<std::string>>> cases{
        {wrongDate, {"state"}}, {noDate, {"state"}}, {wrongDate, {"minimize", "w1", "--enabled", "true"}}};
    TestRuntime::run([&]() -> Task<void> {
        for (const auto& [cli, arguments] : cases) {
            auto running = outcomeOf(cli, arguments);
            auto outcome = co_await std::move(running);
            EXPECT_EQ(cliError(outcome.error), CLIError("unavailable", "The Vantrel process is no longer running."));
        }
        // This handle matches the running companion, so the unknown option is what stops the run.
        auto refused = outcomeOf(handle(), {"state", "--bogus"});
        auto outcome = co_await std::move(refused);
        auto error = cliError(outcome.error);
        EXPECT_EQ(error ? error->code() : std::string(), "invalid_argument");
    });
    machine->killProcess(pid);
    auto gone = run({"state"});
    EXPECT_EQ(cliError(gone.error), CLIError("unavailable", "The Vantrel process is no longer running."));
    // Nothing in this test clears the record, so this one check covers all the attempts above.
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(runFolders().empty());
}

TEST_F(WorkspaceVantrelCLI, RepliesBecomeResultsOrErrors) {
    struct Case {
        nlohmann::json step;
        std::optional<CLIError> error;
    };
    // Each step changes one thing about the reply. "[1, 2]" parses as JSON yet is still an invalid
    // response, and there the error text is the tool's stderr with the whitespace trimmed, "broken
    // pipe", in place of the default message with the exit status. An error object in the reply
    // wins over exit status 1; a bare exit status 2 becomes operation_failed. The size limit is 16
    // * 1024 * 1024 = 16777216 bytes.
    std::vector<Case> cases{
        {nlohmann::json::object(), std::nullopt},
        {{{"stdout", "not json"}, {"exit", 1}}, CLIError("invalid_response", "Vantrel CLI returned invalid JSON (exit 1).")},
        {{{"stdout", "[1, 2]"}, {"stderr", "  \n broken pipe\n\t"}, {"exit", 3}}, CLIError("invalid_response", "broken pipe")},
        {{{"protocolVersion", 3}}, CLIError("incompatible_version", "Unsupported Vantrel CLI protocol version.")},
        {{{"error", {{"code", "window_not_found"}, {"message", "No window w9."}, {"resource", "w9"}}}, {"exit", 1}},
         CLIError("window_not_found", "No window w9.", "w9")},
        {{{"exit", 2}}, CLIError("operation_failed", "Vantrel CLI exited with status 2.")},
        {{{"oversize", Handle::replyLimit}},
         CLIError("invalid_response", "Vantrel CLI reply is larger than 16777216 bytes.")},
    };
    for (const auto& test : cases) {
        scenario({{"state", {test.step}}});
        // Without this the record would still hold the previous cases' calls, and the comparison
        // with a single call below would fail from the second case on.
        std::filesystem::remove(recordPath());
        auto outcome = run({"state"});
        EXPECT_EQ(cliError(outcome.error), test.error) << test.step.dump();
        if (!test.error) {
            ASSERT_TRUE(outcome.reply.has_value());
            ASSERT_TRUE(outcome.reply->state.has_value());
            EXPECT_EQ(outcome.reply->state->sessionId, "S1");
        }
        // The handle appends the output format and the time limit to the caller's arguments. One
        // call in total also means that a failed read is not tried again.
        EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{{"state", "--json", "--timeout", "10s"}}));
        // The run folder must be gone after a failure as well as after a success.
        EXPECT_TRUE(runFolders().empty()) << test.step.dump();
    }
}

// "mode" only reads the mode here, yet it goes as a mutation.
TEST_F(WorkspaceVantrelCLI, MutationsCarryARequestIdentifier) {
    auto outcome = run({"mode"});
    ASSERT_TRUE(outcome.reply.has_value()) << (cliError(outcome.error) ? cliError(outcome.error)->message() : "");
    auto received = calls();
    ASSERT_EQ(received.size(), 1u);
    // Six arguments: the command, the option and its value, then the three that are appended to
    // any run. The count is asserted first because the indexing below would otherwise read past
    // the end.
    ASSERT_EQ(received[0].size(), 6u);
    EXPECT_EQ(received[0][0], "mode");
    EXPECT_EQ(received[0][1], "--request-id");
    auto identifier = Foundation::UUID::fromString(received[0][2]);
    ASSERT_TRUE(identifier.has_value());
    // Parsing may accept several spellings; the round trip shows that the identifier was sent in
    // exactly the form uuidString gives.
    EXPECT_EQ(identifier->uuidString(), received[0][2]);
    EXPECT_EQ(outcome.reply->requestId, *identifier);
    EXPECT_EQ((std::vector<std::string>(received[0].begin() + 3, received[0].end())),
              (std::vector<std::string>{"--json", "--timeout", "10s"}));
}

TEST_F(WorkspaceVantrelCLI, ATimeoutThatTheCompanionNeverAcceptedThrowsTheFirstError) {
    // A timeout leaves open whether the mutation arrived, so the handle asks for the operation.
    // The answer operation_not_found settles it, and the caller sees the original timeout, not the
    // answer to the question.
    scenario({{"minimize", {{{"error", {{"code", "timeout"}, {"message", "No answer."}}}}}},
              {"operation", {{{"error", {{"code", "operation_not_found"}, {"message", "Unknown."}}}}}}});
    auto outcome = run({"minimize", "w1", "--enabled", "true"});
    EXPECT_EQ(cliError(outcome.error), CLIError("timeout", "No answer."));
    auto received = calls();
    ASSERT_EQ(received.size(), 2u);
    // Index 5 is the request identifier: "minimize", "w1", "--enabled", "true", "--request-id",
    // then the value. The query has to use that same identifier, or it would ask about a different
    // operation.
    EXPECT_EQ(received[1], (std::vector<std::string>{"operation", received[0][5], "--json", "--timeout", "10s"}));
}

TEST_F(WorkspaceVantrelCLI, ADisconnectedMutationIsSettledByPolling) {
    // One mutation and three polls make the four calls expected below. "queued" and "running" keep
    // the polling going, and "succeeded" ends it.
    scenario({{"minimize", {{{"error", {{"code", "disconnected"}, {"message", "Lost."}}}}}},
              {"operation", {{{"status", "queued"}}, {{"status", "running"}}, {{"status", "succeeded"}}}}});
    auto outcome = run({"minimize", "w1", "--enabled", "true"});
    ASSERT_TRUE(outcome.reply.has_value()) << (cliError(outcome.error) ? cliError(outcome.error)->message() : "");
    auto received = calls();
    ASSERT_EQ(received.size(), 4u);
    auto identifier = *Foundation::UUID::fromString(received[0][5]);
    // The reply is put together from the last poll but bears the mutation's identifier, so the
    // caller can treat it like a direct answer. The operation's result is also the reply's result,
    // and there is no state.
    EXPECT_EQ(outcome.reply->requestId, identifier);
    ASSERT_TRUE(outcome.reply->operation.has_value());
    EXPECT_EQ(outcome.reply->operation->id, identifier);
    EXPECT_EQ(outcome.reply->operation->status, "succeeded");
    EXPECT_EQ(outcome.reply->result, outcome.reply->operation->result);
    EXPECT_FALSE(outcome.reply->state.has_value());
    // Three polls have two waits between them; the bounds fit waits of about 0.1 s and leave no
    // room for a third.
    EXPECT_GE(outcome.took, seconds(0.2));
    EXPECT_LT(outcome.took, seconds(0.3));
}

// The tool's own limit is 10 s; one that ignores it is killed 5 s later.
TEST_F(WorkspaceVantrelCLI, AHungToolIsKilled) {
    scenario({{"state", {{{"sleep", 60}, {"touch", markerPath()}}}}});
    auto outcome = run({"state"});
    EXPECT_EQ(cliError(outcome.error), CLIError("timeout", "Vantrel CLI did not finish within 15 seconds."));
    EXPECT_GE(outcome.took, seconds(15));
    // Far below the 60 s the tool sleeps, so the run was ended by the limit and not by the tool
    // finishing.
    EXPECT_LT(outcome.took, seconds(16));
    EXPECT_FALSE(std::filesystem::exists(markerPath()));
    EXPECT_TRUE(runFolders().empty());
}

TEST_F(WorkspaceVantrelCLI, ACancelledRunKillsTheChildAndRemovesTheFolder) {
    scenario({{"state", {{{"sleep", 60}, {"touch", markerPath()}}}}});
    auto cli = handle();
    bool cancelled = false;
    std::vector<std::string> foldersWhileRunning;
    auto took = TestRuntime::run([&]() -> Task<Concurrency::Duration> {
        auto start = Concurrency::ContinuousClock::now();
        auto running = Concurrency::spawn(Concurrency::MainActor::shared(), [cli]() -> Task<CLIResponse> {
            auto reading = cli.execute({"state"});
            co_return co_await std::move(reading);
        });
        // Gives the run a second to start. The folder list must be read before the cancellation,
        // since the folder is removed with the run; finding one here gives the empty list at the
        // end its meaning.
        co_await Concurrency::sleep(seconds(1));
        foldersWhileRunning = runFolders();
        running.cancel();
        try {
            co_await running.value();
        } catch (const Concurrency::CancellationError&) {
            // Any other exception leaves the coroutine, and a normal return keeps the flag false,
            // so the flag stands for a cancellation and nothing else.
            cancelled = true;
        }
        co_return Concurrency::ContinuousClock::now() - start;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(foldersWhileRunning.size(), 1u);
    // One second is the wait before cancelling, which leaves less than one for killing the child
    // and cleaning up.
    EXPECT_LT(took, seconds(2));
    EXPECT_FALSE(std::filesystem::exists(markerPath()));
    EXPECT_TRUE(runFolders().empty());
    EXPECT_EQ(calls().size(), 1u);
}

// The sent command's run is never killed: it lives on to its answer at 5 s; the caller then gets the
// cancellation.
TEST_F(WorkspaceVantrelCLI, ACancelledCallerLetsTheMutationFinish) {
    // Five seconds lies well after the cancellation at 1 s and within the tool's 10 s limit, so
    // the mutation can still finish by itself.
    scenario({{"minimize", {{{"sleep", 5}}}}});
    auto cli = handle();
    bool cancelled = false;
    auto took = TestRuntime::run([&]() -> Task<Concurrency::Duration> {
        auto start = Concurrency::ContinuousClock::now();
        auto caller = Concurrency::spawn(Concurrency::MainActor::shared(), [cli]() -> Task<CLIResponse> {
            auto mutating = cli.execute({"minimize", "w1", "--enabled", "true"});
            co_return co_await std::move(mutating);
        });
        co_await Concurrency::sleep(seconds(1));
        caller.cancel();
        try {
            co_await caller.value();
        } catch (const Concurrency::CancellationError&) {
            cancelled = true;
        }
        co_return Concurrency::ContinuousClock::now() - start;
    });
    EXPECT_TRUE(cancelled);
    // A mutation killed like a read would have returned shortly after 1 s.
    EXPECT_GE(took, seconds(5));
    // The mutation got its answer, so no "operation" query follows.
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(runFolders().empty());
}

// A caller cancelled while the mutation is polled: the poll under way ends, no further run starts.
TEST_F(WorkspaceVantrelCLI, ACancelledCallerStopsThePolling) {
    int runs = 0;
    auto callerCancelled = std::make_shared<std::atomic<bool>>(false);
    Handle::Runner polled = [&runs, callerCancelled](std::vector<std::string>) -> Task<CLIResponse> {
        // Run 1 is the mutation, run 2 the first poll and run 3 the second. The flag is raised
        // inside run 3, so a fourth run would mean it was not looked at after a poll.
        if (++runs == 3) {
            callerCancelled->store(true);
        }
        // "disconnected" sends the mutation into polling and, coming from a poll, lets polling
        // continue. Without the flag this runner would keep the loop going.
        throw CLIError("disconnected", "Lost.");
        // Never reached, but co_return is what makes the lambda a coroutine: the exception then
        // appears when the task is awaited and not when the runner is called.
        co_return CLIResponse{};
    };
    std::exception_ptr error;
    TestRuntime::run([&]() -> Task<void> {
        try {
            auto mutating = Handle::performMutation({"minimize", "w1"}, Foundation::UUID(), polled, callerCancelled);
            co_await std::move(mutating);
        } catch (...) {
            error = std::current_exception();
        }
    });
    // The cancellation takes precedence over the "disconnected" errors collected so far.
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(runs, 3);
}

// Polling a tool that keeps failing fast ends at the deadline with the first error.
TEST_F(WorkspaceVantrelCLI, PollingEndsAtItsDeadline) {
    int runs = 0;
    Handle::Runner failing = [&runs](std::vector<std::string>) -> Task<CLIResponse> {
        ++runs;
        // The first run and the polls fail with different codes and messages, so the final error
        // tells which of them was kept.
        throw CLIError(runs == 1 ? "timeout" : "disconnected", runs == 1 ? "First." : "Later.");
        co_return CLIResponse{};
    };
    std::exception_ptr error;
    auto took = TestRuntime::run([&]() -> Task<Concurrency::Duration> {
        auto start = Concurrency::ContinuousClock::now();
        try {
            auto mutating = Handle::performMutation({"minimize", "w1"}, Foundation::UUID(), failing);
            co_await std::move(mutating);
        } catch (...) {
            error = std::current_exception();
        }
        co_return Concurrency::ContinuousClock::now() - start;
    });
    EXPECT_EQ(cliError(error), CLIError("timeout", "First."));
    EXPECT_GE(took, Handle::pollingDeadline);
    // The loop may overshoot its deadline by less than one interval.
    EXPECT_LT(took, Handle::pollingDeadline + Handle::pollInterval);
    // The lower bound leaves slack for slow runs but catches a loop that gives up early; the upper
    // one catches polling without a wait between runs.
    EXPECT_GE(runs, 250);
    EXPECT_LE(runs, 302);
}

} // namespace WorkspaceVantrelCLITests
