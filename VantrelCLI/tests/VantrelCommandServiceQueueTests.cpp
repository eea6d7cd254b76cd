/*
 * Checks how VantrelCommandService queues, deduplicates, records and forgets mutations. Most tests
 * hold executeCommand in the scripted environment, submit requests as separate tasks, and let
 * settle() bring them to a standstill before looking at which calls were made and what the records
 * say. Releasing the held calls then moves the queue on step by step. The order of submits matters
 * because it sets the order of admission, and an assertion made without a settle() after a submit
 * or release could look at work that has not yet moved.
 */
#include "VantrelCLI/tests/ServiceTestSupport.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace VantrelCommandServiceQueueTests {

using namespace ServiceTesting;
using Concurrency::TestRuntime;
using VantrelCLI::CLIError;
using VantrelCLI::CLIResolvedCommand;
using VantrelCLI::VantrelCommandService;
using Strings = std::vector<std::string>;

// The request ids the mutation operations saw, in the order they were called.
std::vector<Foundation::UUID> executedIds(const ScriptedEnvironment& environment) {
    std::vector<Foundation::UUID> ids;
    // A command is listed once it is called, not when it finishes, so the list also shows work
    // that is still held.
    for (const auto& command : environment.commands) {
        ids.push_back(command.request.id);
    }
    return ids;
}

// Set-frame requests on two windows run side by side; a shared mutation waits for both; a later set-frame on
// the first window waits for that shared one.
TEST(VantrelCommandService, MutationsQueueBehindTheirWindowAndEverySharedOne) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        // Calls to executeCommand now stay open until released, which keeps "running" and "queued"
        // apart long enough to check them.
        environment.held = {"executeCommand"};
        auto first = setFrame("terminal2");
        auto second = setFrame("terminal10");
        auto shared = minimize("Safari1");
        auto again = setFrame("terminal2");
        // Admission follows these four submits in order; swapping them would change who waits for
        // whom.
        auto firstReply = world.submit(first);
        auto secondReply = world.submit(second);
        auto sharedReply = world.submit(shared);
        auto againReply = world.submit(again);
        co_await settle();

        EXPECT_EQ(environment.waiting("executeCommand"), 2u);
        // Both set-frames have started although neither has finished, since they concern different
        // windows.
        EXPECT_EQ(executedIds(environment), (std::vector{first.id, second.id}));
        EXPECT_EQ(world.status(first), "running");
        EXPECT_EQ(world.status(shared), "queued");
        EXPECT_EQ(world.status(again), "queued");

        // Lets only the longest waiting call finish, which is the one for first.
        environment.releaseOne("executeCommand");
        co_await settle();
        EXPECT_EQ(world.status(first), "succeeded");
        EXPECT_EQ(executedIds(environment).size(), 2u) << "the shared one still waits for the second";

        environment.releaseOne("executeCommand");
        co_await settle();
        EXPECT_EQ(executedIds(environment), (std::vector{first.id, second.id, shared.id}));
        // Its own window has been free since first ended, so only the shared mutation can be
        // holding it back.
        EXPECT_EQ(world.status(again), "queued") << "behind the shared one";

        // Ends the hold as well as the waiting call: again starts only after this and still
        // finishes without another release.
        environment.release("executeCommand");
        co_await settle();
        EXPECT_EQ(executedIds(environment), (std::vector{first.id, second.id, shared.id, again.id}));
        for (auto* reply : {&firstReply, &secondReply, &sharedReply, &againReply}) {
            auto answer = co_await reply->value();
            EXPECT_FALSE(answer.error) << answer.error->message();
            CO_ASSERT_TRUE(answer.operation);
            EXPECT_EQ(answer.operation->status, "succeeded");
        }
    });
}

// A set-frame that activates its desktop queues on its window only once the shared work before it is done and
// a fresh state shows the desktop active; otherwise it is shared.
TEST(VantrelCommandService, ActivatingSetFrameWaitsForTheSharedTailBeforeChoosingItsKey) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        environment.held = {"executeCommand"};
        auto shared = minimize("notes1");
        auto activating = setFrame("Safari1"); // desktop1 is not active
        // This flag is what makes the key depend on the state; a plain set-frame is keyed by its
        // window from the start.
        activating.arguments.activateDesktop = true;
        auto other = setFrame("terminal2");
        auto sharedReply = world.submit(shared);
        // Submitted before other, so other may not be admitted until the key for this one is
        // chosen.
        auto activatingReply = world.submit(activating);
        auto otherReply = world.submit(other);
        co_await settle();
        // The activating admission waits for the shared mutation, and admissions finish in order.
        EXPECT_EQ(executedIds(environment), (std::vector{shared.id}));

        // The shared work makes desktop1 active; the activating one now queues on its window, beside "other".
        environment.state.desktops[2].active = true;
        environment.releaseOne("executeCommand");
        co_await settle();
        // Three calls while the hold is still on prove the choice: had the activating request been
        // shared, other would be waiting behind it and only two ids would be listed.
        EXPECT_EQ(executedIds(environment), (std::vector{shared.id, activating.id, other.id}));
        environment.release("executeCommand");
        EXPECT_FALSE((co_await activatingReply.value()).error);
        EXPECT_FALSE((co_await otherReply.value()).error);
        EXPECT_FALSE((co_await sharedReply.value()).error);
    });
}

TEST(VantrelCommandService, ARepeatedRequestRunsOnceAndItsReplyIsKept) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        environment.held = {"executeCommand"};
        auto mutation = setFrame("terminal2");
        auto one = world.submit(mutation);
        // The same id and payload while the first is still in progress: the second caller joins
        // the existing record and waits for the same outcome.
        auto two = world.submit(mutation);
        co_await settle();
        // Two callers, one mutation: the pending count follows records, not waiting callers.
        EXPECT_EQ(world.service->pendingCount(), 1u);
        EXPECT_EQ(environment.count("executeCommand setFrame"), 1u);

        environment.release("executeCommand");
        auto first = co_await one.value();
        auto second = co_await two.value();
        EXPECT_EQ(first.operation, second.operation);
        EXPECT_EQ(first.result, second.result);

        // Finished: the stored reply, at once.
        auto third = co_await world.service->submit(mutation);
        // The hold was lifted above, so a second run would succeed too; the unchanged call count
        // below is what shows that the stored reply was used.
        EXPECT_EQ(third.operation, first.operation);
        EXPECT_EQ(environment.count("executeCommand setFrame"), 1u);

        // Any difference under the same id is refused and changes nothing.
        auto changed = mutation;
        changed.arguments.frame->size.width = 301;
        auto refused = co_await world.service->submit(changed);
        CO_ASSERT_TRUE(refused.error);
        VantrelCLITest::expectError(*refused.error, "invalid_request",
                                    "This request ID was already used with a different payload.",
                                    std::nullopt);
        // The refusal does not hand out the record that belongs to the id.
        EXPECT_FALSE(refused.operation);
        EXPECT_EQ(world.status(mutation), "succeeded");
    });
}

TEST(VantrelCommandService, TheSixtyFifthPendingMutationIsBusyWhileQueriesAndReplaysAreAnswered) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        environment.held = {"executeCommand"};
        std::vector<CLIRequest> accepted;
        std::vector<TaskHandle<CLIResponse>> replies;
        // Minimize is a shared mutation, so these form a single line: one runs and 63 wait behind
        // it. The running one counts as pending too.
        for (int index = 0; index < 64; ++index) {
            accepted.push_back(minimize("terminal2"));
            replies.push_back(world.submit(accepted.back()));
        }
        co_await settle();
        EXPECT_EQ(world.service->pendingCount(), 64u);

        auto extra = minimize("terminal2");
        auto busy = co_await world.service->submit(extra);
        CO_ASSERT_TRUE(busy.error);
        VantrelCLITest::expectError(*busy.error, "busy", "The CLI mutation queue is full.", std::nullopt);
        // Refused before a record is made, so the same id could be submitted again later.
        EXPECT_EQ(world.status(extra), "none");

        // Queries take no place in the mutation queue and are answered while it is full.
        auto status = co_await world.service->submit(request(CLIOperation::status));
        EXPECT_FALSE(status.error);
        EXPECT_TRUE(status.state);
        auto lookup = co_await world.service->submit(request(
            CLIOperation::operation, [&](auto& arguments) { arguments.operationId = accepted.back().id; }));
        CO_ASSERT_TRUE(lookup.operation);
        EXPECT_EQ(lookup.operation->status, "queued");
        // The id is already on record, so this joins the first mutation and does not count as a
        // 65th.
        auto replay = world.submit(accepted.front());
        co_await settle();
        // Still a single call, because the other 63 wait for the first.
        EXPECT_EQ(environment.count("executeCommand minimize"), 1u);

        environment.release("executeCommand");
        auto replayed = co_await replay.value();
        // The first handle is awaited here and again in the loop below; a finished task gives its
        // value each time.
        EXPECT_EQ(replayed.operation, (co_await replies.front().value()).operation);
        for (auto& reply : replies) {
            EXPECT_FALSE((co_await reply.value()).error);
        }
        // Exactly the 64 accepted ones ran: neither the refused request nor the replay reached the
        // environment.
        EXPECT_EQ(environment.count("executeCommand minimize"), 64u);
        EXPECT_EQ(world.service->pendingCount(), 0u);
    });
}

// A finished record lasts 600 s, found by "operation" (which never prunes) until a later mutation prunes it;
// of the finished records only the newest 256 are kept. A forgotten id is unknown and free again.
TEST(VantrelCommandService, FinishedRecordsExpireAndOnlyTheNewestAreKept) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        // Asks by the id of an earlier request. The lookup is itself a request but a query, so it
        // adds no record and does not disturb the counts below.
        auto lookup = [&](const CLIRequest& wanted) {
            return world.service->submit(request(
                CLIOperation::operation, [&](auto& arguments) { arguments.operationId = wanted.id; }));
        };
        auto old = minimize("terminal2");
        co_await world.service->submit(old);
        // One second past the 600 s lifetime, so the record is now due for pruning.
        co_await Concurrency::sleep(std::chrono::seconds(601));
        auto stillThere = co_await lookup(old);
        CO_ASSERT_TRUE(stillThere.operation);
        EXPECT_EQ(stillThere.operation->status, "succeeded");

        // Any later mutation will do; it is sent for its side effect of pruning the expired
        // record.
        co_await world.service->submit(minimize("terminal2"));
        auto gone = co_await lookup(old);
        CO_ASSERT_TRUE(gone.error);
        VantrelCLITest::expectError(*gone.error, "operation_not_found",
                                    "The operation is unknown or has expired.", std::nullopt);
        auto reused = old;
        // A different window under the same id would be refused as invalid_request if any trace of
        // the old record were left, so success shows it is fully forgotten.
        reused.arguments.window = "terminal10";
        EXPECT_FALSE((co_await world.service->submit(reused)).error);

        std::vector<CLIRequest> many;
        // Two finished records exist already, which makes 302 in all. Keeping 256 drops the oldest
        // 46: those two and many[0] to many[43], so many[44] is the oldest left.
        for (int index = 0; index < 300; ++index) {
            many.push_back(minimize("terminal2"));
            co_await world.service->submit(many.back());
        }
        EXPECT_EQ(world.service->recordCount(), VantrelCommandService::maximumFinishedRecords);
        EXPECT_TRUE((co_await lookup(many[43])).error) << "evicted";
        EXPECT_TRUE((co_await lookup(many[44])).operation) << "the oldest kept";
        auto evictedAgain = many[0];
        evictedAgain.arguments.window = "notes1";
        auto rerun = co_await world.service->submit(evictedAgain);
        EXPECT_FALSE(rerun.error) << "an evicted id is new again";
        EXPECT_EQ(world.status(evictedAgain), "succeeded");
    });
}

// Refused requests are replies that record nothing; "mode" with a value and every dry run are mutations.
TEST(VantrelCommandService, RefusalsRecordNothingAndModeAndDryRunsAreMutations) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto newer = request(CLIOperation::status);
        newer.protocolVersion = 3;
        // respond() is used here because the version is part of its answer: a request of version 3
        // is answered in version 2, one of version 1 in version 1.
        auto refused = co_await world.service->respond(newer);
        EXPECT_EQ(refused.protocolVersion, 2);
        CO_ASSERT_TRUE(refused.error);
        VantrelCLITest::expectError(*refused.error, "incompatible_version",
                                    "Unsupported CLI protocol version.", std::nullopt);
        auto older = request(CLIOperation::status);
        older.protocolVersion = 1;
        EXPECT_EQ((co_await world.service->respond(older)).protocolVersion, 1);

        auto invalid = setFrame("terminal2");
        invalid.arguments.frame->size.width = -1;
        // Bad arguments are caught before admission. This differs from an unknown window, which is
        // recorded as a failed operation.
        EXPECT_EQ((co_await world.service->submit(invalid)).error->code(), "invalid_argument");
        auto unknown = co_await world.service->submit(request(
            CLIOperation::operation, [](auto& arguments) { arguments.operationId = Foundation::UUID(); }));
        EXPECT_EQ(unknown.error->code(), "operation_not_found");
        EXPECT_EQ(world.service->recordCount(), 0u);

        // Without a value, mode only reports the current mode and goes the way of a query.
        auto askMode = request(CLIOperation::mode);
        EXPECT_EQ((co_await world.service->submit(askMode)).state->mode, VantrelCLI::CLIMode::flow);
        EXPECT_EQ(world.status(askMode), "none");
        auto setMode =
            request(CLIOperation::mode, [](auto& arguments) { arguments.mode = VantrelCLI::CLIMode::snap; });
        co_await world.service->submit(setMode);
        EXPECT_EQ(world.status(setMode), "succeeded");
        auto dryRun = setFrame("terminal2");
        // A dry run takes the same path and gets a record like any mutation, but ends in
        // previewCommand in place of executeCommand, as the call list below shows.
        dryRun.dryRun = true;
        co_await world.service->submit(dryRun);
        EXPECT_EQ(world.status(dryRun), "succeeded");
        EXPECT_EQ(world.environment->mutationCalls(),
                  (Strings{"executeCommand mode", "previewCommand setFrame"}));
    });
}

// Every way a mutation ends sets its record: "partial" for failed windows, "failed" for a refused admission
// (the environment is never asked) and for a failure of the environment.
TEST(VantrelCommandService, RecordsEndAsSucceededPartialOrFailed) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        // The scripted call returns normally and merely lists a failed window. The service itself
        // has to turn that into partial_failure, and the reply carries both the error and the
        // operation with its result.
        environment.effect = [](const CLIResolvedCommand&, VantrelCLI::CLIState&) {
            VantrelCLI::CLIMutationResult result;
            result.completedWindowIds = {"terminal2"};
            result.failedWindowIds = {"terminal10"};
            return result;
        };
        auto partial = co_await world.service->submit(minimize("terminal2"));
        CO_ASSERT_TRUE(partial.error);
        EXPECT_EQ(partial.error->code(), "partial_failure");
        EXPECT_EQ(partial.operation->status, "partial");
        EXPECT_EQ(partial.operation->result->failedWindowIds, (Strings{"terminal10"}));
        EXPECT_EQ(partial.operation->result->completedWindowIds, (Strings{"terminal2"}));
        EXPECT_TRUE(partial.operation->finishedAt);

        environment.effect = nullptr;
        // The request is well formed, so it gets a record; the window is found missing only when
        // it is resolved against the state.
        auto missing = co_await world.service->submit(minimize("nowhere1"));
        EXPECT_EQ(missing.error->code(), "window_not_found");
        EXPECT_EQ(missing.operation->status, "failed");
        // Still the one call from the partial case, so the missing window was refused without
        // asking the environment.
        EXPECT_EQ(environment.mutationCalls().size(), 1u);

        environment.failures["executeCommand"] = std::make_exception_ptr(CLIError("busy", "Busy elsewhere."));
        auto failed = co_await world.service->submit(minimize("terminal2"));
        EXPECT_EQ(failed.error, CLIError("busy", "Busy elsewhere."));
        EXPECT_EQ(failed.operation->status, "failed");
        // The same error is stored in the record, so a later lookup can report why the mutation
        // failed.
        EXPECT_EQ(failed.operation->error, failed.error);
    });
}

// The mutation's work belongs to the service, but the service does not live for it: once released, the
// mutation still in the environment's hands ends without touching it, and its caller still gets the reply.
TEST(VantrelCommandService, AMutationOutlivingItsServiceEndsWithoutTouchingIt) {
    TestRuntime::run([]() -> Task<void> {
        // Built by hand without ServiceWorld, so that the test holds the only strong reference to
        // the service and can drop it, while keeping the environment for itself.
        auto environment = std::make_shared<ScriptedEnvironment>();
        environment->state = serviceState();
        environment->held = {"executeCommand"};
        auto service = VantrelCommandService::make(environment);
        // The task gets a raw pointer because a captured shared_ptr would keep the service alive
        // and defeat the test.
        auto* raw = service.get();
        auto mutation = minimize("terminal2");
        auto reply =
            Concurrency::spawn(Concurrency::MainActor::shared(), [raw, mutation]() -> Task<CLIResponse> {
                co_return co_await raw->submit(mutation);
            });
        co_await settle();
        // The mutation must already be inside the environment before the service goes; released
        // earlier, this would test another case.
        CO_ASSERT_EQ(environment->waiting("executeCommand"), 1u);
        std::weak_ptr<VantrelCommandService> watched = service;
        service.reset();
        // Expiry here proves that the pending mutation holds no strong reference to its service.
        EXPECT_TRUE(watched.expired());

        environment->release("executeCommand");
        auto answer = co_await reply.value();
        EXPECT_FALSE(answer.operation) << "nobody keeps records any more";
        // The third read comes after the service is gone, so the remaining work must reach the
        // environment without going through the service.
        EXPECT_EQ(environment->count("currentState"), 3u) << "admission, revalidation, and after the work";
    });
}

} // namespace VantrelCommandServiceQueueTests
