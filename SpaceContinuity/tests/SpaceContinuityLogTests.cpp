/*
 * Checks that withOperation gives each run an identifier of its own, makes it visible to the code
 * it calls, logs a start and an end line, and hands the body's value or error on. The tests run
 * coroutines on the test runtime first and read the log back afterwards. Other tests' lines may be
 * in the same log, so random tokens in the context or the probe pick out a test's own. Durations
 * are compared exactly, which works because the test clock moves only with the sleeps.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/tests/LogLines.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace SpaceContinuityLogTests {

using namespace SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// A line that called code writes, carrying the current identifier.
void probe(const std::string& token) {
    // The identifier is looked up at the moment of the call and not passed in, which is what lets
    // the tests see how far it reaches. Without a running operation the line reads "nil".
    CoreSupport::Logger::debug("[SpaceContinuity] probe",
                               "operationID:", SpaceContinuityLog::currentOperationID(), "token:", token);
}

// A new value on each call, so a search for it cannot match lines of another test or an earlier
// run.
std::string token() {
    return Foundation::UUID().uuidString();
}

} // namespace

// The identifier must be there in the body, in a child task on another executor and in a group's
// child after a suspension, and must be absent before and after the operation.
TEST(SpaceContinuityLog, CalledCodeLogsTheFramesIdentifier) {
    auto context = "spaceUUID=" + token();
    auto tag = token();
    TestRuntime::run([&]() -> Task<void> {
        probe(tag + "-before");
        auto value =
            co_await SpaceContinuityLog::withOperation("captureDesktop", context, [&]() -> Task<int> {
                probe(tag + "-inside");
                // A child task on another executor, and a group's children, see it too.
                co_await Concurrency::runOn(Concurrency::GlobalExecutor::shared(), [&]() -> Task<void> {
                    probe(tag + "-child");
                    co_return;
                }());
                // The group waits for its child before it returns, so the child's 250 ms and its
                // probe both fall within the operation.
                co_await Concurrency::withTaskGroup<void>(
                    [&](Concurrency::TaskGroup<void>& group) -> Task<void> {
                        group.addTask([&]() -> Task<void> {
                            co_await Concurrency::sleep(Concurrency::milliseconds(250));
                            probe(tag + "-group");
                        });
                        co_return;
                    });
                co_return 42;
            });
        EXPECT_EQ(value, 42);
        EXPECT_FALSE(SpaceContinuityLog::currentOperationID());
        probe(tag + "-after");
    });

    // Filtered by the context, whose random part belongs to this test alone; exactly one start and
    // one end line may match.
    auto started = linesWith({"[SpaceContinuity] operation started", context});
    auto completed = linesWith({"[SpaceContinuity] operation completed", context});
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(completed.size(), 1u);
    // The start line's identifier is the reference for everything below. It is parsed as a UUID
    // first, so that an empty value or "nil" cannot slip through as a match.
    auto identifier = valueAfter(started[0], "operationID:");
    ASSERT_TRUE(Foundation::UUID::fromString(identifier)) << started[0];
    EXPECT_EQ(message(started[0]), "[SpaceContinuity] operation started operationID: " + identifier +
                                       " operation: captureDesktop " + context);
    // The group child's sleep of 250 ms is the only time that passes in the operation, hence 0.25.
    EXPECT_EQ(message(completed[0]), "[SpaceContinuity] operation completed operationID: " + identifier +
                                         " operation: captureDesktop duration: 0.25 " + context);
    EXPECT_TRUE(atLevel(started[0], "INFO"));
    EXPECT_TRUE(atLevel(completed[0], "INFO"));
    for (const char* place : {"-inside", "-child", "-group"}) {
        auto lines = linesWith({"[SpaceContinuity] probe", tag + place});
        ASSERT_EQ(lines.size(), 1u) << place;
        EXPECT_EQ(valueAfter(lines[0], "operationID:"), identifier) << place;
    }
    for (const char* place : {"-before", "-after"}) {
        auto lines = linesWith({"[SpaceContinuity] probe", tag + place});
        ASSERT_EQ(lines.size(), 1u) << place;
        EXPECT_EQ(valueAfter(lines[0], "operationID:"), "nil") << place;
    }
}

// The identifier has to belong to the task and not to the process. Both runs log "first" at 0 ms,
// the shorter logs "second" at 50 ms and the longer at 100 ms, so each resumes after the other has
// logged. With one shared value, at least one run would pick up the other's identifier.
TEST(SpaceContinuityLog, InterleavedOperationsKeepTheirOwnIdentifiers) {
    auto tag = token();
    TestRuntime::run([&]() -> Task<void> {
        // Two runs with equal arguments, each suspending while the other logs.
        auto operation = [&](int delay) -> Task<void> {
            co_await SpaceContinuityLog::withOperation(
                "restoreDesktops", "targetDisplay=D desktopCount=1", [&, delay]() -> Task<void> {
                    probe(tag + "-" + std::to_string(delay) + "-first");
                    co_await Concurrency::sleep(Concurrency::milliseconds(delay));
                    probe(tag + "-" + std::to_string(delay) + "-second");
                });
        };
        auto one = Concurrency::spawn(Concurrency::MainActor::shared(), [&] { return operation(100); });
        auto two = Concurrency::spawn(Concurrency::MainActor::shared(), [&] { return operation(50); });
        // Both runs use operation and tag by reference, so they have to finish before this
        // coroutine ends.
        co_await one.value();
        co_await two.value();
    });
    std::map<int, std::string> identifiers;
    for (int delay : {100, 50}) {
        auto first = linesWith({"[SpaceContinuity] probe", tag + "-" + std::to_string(delay) + "-first"});
        auto second = linesWith({"[SpaceContinuity] probe", tag + "-" + std::to_string(delay) + "-second"});
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        identifiers[delay] = valueAfter(first[0], "operationID:");
        EXPECT_EQ(valueAfter(second[0], "operationID:"), identifiers[delay]);
        // Operation name and context are equal in both runs, so the identifier is all that can
        // tell their end lines apart.
        EXPECT_EQ(linesWith({"[SpaceContinuity] operation completed", identifiers[delay]}).size(), 1u);
    }
    EXPECT_NE(identifiers[100], identifiers[50]);
}

// The end line depends on the kind of error and on the state of the task. A CancellationError
// counts as cancelled even if nobody cancelled the task, and in a cancelled task so does any other
// error. Cancelled runs are logged at INFO, failed ones at WARNING, and the caller gets the error
// either way.
TEST(SpaceContinuityLog, CancelledRunsAreToldFromFailedOnesAndEveryErrorPassesUnchanged) {
    struct Case {
        const char* name;
        bool cancelTask;
        std::function<void()> fail;
        const char* line;
        const char* level;
        const char* error;
    };
    std::vector<Case> cases = {
        {"cancellation", false, [] { throw Concurrency::CancellationError(); }, "operation cancelled", "INFO",
         "CancellationError()"},
        {"continuity error", false, [] { throw SpaceContinuityError::windowUnavailable(7); },
         "operation failed", "WARNING", "windowUnavailable(7)"},
        {"other error", false, [] { throw std::runtime_error("disk gone"); }, "operation failed", "WARNING",
         "disk gone"},
        // After the task was cancelled, any error counts as cancellation.
        {"error of a cancelled task", true, [] { throw SpaceContinuityError::inconsistentSnapshot(); },
         "operation cancelled", "INFO", "inconsistentSnapshot"},
    };
    for (const auto& entry : cases) {
        // A new token per case, so the search below finds this case's two lines and none from the
        // cases before.
        auto context = "originDisplay=" + token();
        std::exception_ptr caught;
        TestRuntime::run([&]() -> Task<void> {
            auto run = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
                co_await SpaceContinuityLog::withOperation("returnDesktops", context, [&]() -> Task<void> {
                    // A cancelled wait ends early; the error is still the case's own.
                    try {
                        // Cancelling ends this sleep at 100 ms instead of 400. Swallowing its
                        // CancellationError lets the last case throw an ordinary error inside a
                        // cancelled task.
                        co_await Concurrency::sleep(Concurrency::milliseconds(400));
                    } catch (const Concurrency::CancellationError&) {
                    }
                    entry.fail();
                });
            });
            if (entry.cancelTask) {
                co_await Concurrency::sleep(Concurrency::milliseconds(100));
                run.cancel();
            }
            try {
                co_await run.value();
            } catch (...) {
                // Stored and examined after the runtime has finished, because gtest's ASSERT
                // macros return from the function and cannot be used in a coroutine.
                caught = std::current_exception();
            }
        });
        ASSERT_TRUE(caught) << entry.name;
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), entry.error) << entry.name;
        }
        // The shared beginning "operation" matches both the start and the end line. They come in
        // the order they were written, so index 0 is the start and index 1 the end.
        auto ended = linesWith({"[SpaceContinuity] operation", context});
        ASSERT_EQ(ended.size(), 2u) << entry.name;
        EXPECT_NE(ended[1].find(std::string("[SpaceContinuity] ") + entry.line), std::string::npos)
            << ended[1];
        EXPECT_TRUE(atLevel(ended[1], entry.level)) << ended[1];
        auto identifier = valueAfter(ended[0], "operationID:");
        // The duration is 0.1 for the task cancelled at 100 ms and 0.4 for those that sleep to the
        // end. The error comes last, after the context.
        EXPECT_EQ(message(ended[1]),
                  std::string("[SpaceContinuity] ") + entry.line + " operationID: " + identifier +
                      " operation: returnDesktops duration: " + (entry.cancelTask ? "0.1 " : "0.4 ") +
                      context + " error: " + entry.error);
    }
}

// withOperation writes the context into its log lines as it stands, so these strings fix the names
// and the order of the fields that appear there.
TEST(SpaceContinuityLog, ExactContexts) {
    EXPECT_EQ(SpaceContinuityLog::captureDesktopContext("SPACE-A1"), "spaceUUID=SPACE-A1");
    EXPECT_EQ(SpaceContinuityLog::captureDesktopsContext("DISPLAY-A"), "display=DISPLAY-A");
    EXPECT_EQ(SpaceContinuityLog::restoreDesktopsContext("D", 3), "targetDisplay=D desktopCount=3");
    EXPECT_EQ(SpaceContinuityLog::returnDesktopsContext("DISPLAY-B"), "originDisplay=DISPLAY-B");
}

} // namespace SpaceContinuityLogTests
