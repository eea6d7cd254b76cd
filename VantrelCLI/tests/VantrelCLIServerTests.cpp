#include "VantrelCLI/tests/CommandSocketTestSupport.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace VantrelCLIServerTests {

using namespace CommandSocketTesting;
using namespace FrameTesting;
using Concurrency::ContinuousClock;
using Concurrency::TestRuntime;
using ServiceTesting::minimize;
using ServiceTesting::request;
using VantrelCLI::CLIError;
using VantrelCLI::CLIOperation;
using Strings = std::vector<std::string>;

// How a start ended: "ok", or the code of the error it threw.
Task<std::string> startOutcome(std::shared_ptr<VantrelCLI::VantrelCLIServer> server) {
    try {
        co_await server->start();
        co_return "ok";
    } catch (const CLIError& error) {
        co_return error.code();
    }
}

// A status request answered on a new connection: the server still serves.
Task<bool> stillServes(const ServerWorld& world) {
    auto client = world.client();
    auto status = request(CLIOperation::status);
    co_await client.sendRequest(status);
    auto reply = co_await client.nextResponse();
    co_return reply && reply->requestId == status.id && !reply->error;
}

TEST(VantrelCLIServer, StartsOnceStopsAndStartsAgain) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        world.server->stop(); // before any start: nothing
        EXPECT_EQ(co_await startOutcome(world.server), "ok");
        EXPECT_EQ(co_await startOutcome(world.server), "ok");
        struct stat status {};
        CO_ASSERT_EQ(::lstat(world.path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        auto rival = VantrelCLI::VantrelCLIServer::make(world.service, world.path);
        EXPECT_EQ(co_await startOutcome(rival), "already_listening");
        EXPECT_TRUE(co_await stillServes(world));

        world.server->stop();
        world.server->stop();
        EXPECT_FALSE(world.server->isListening());
        EXPECT_EQ(::lstat(world.path.c_str(), &status), -1) << "the socket went with the lease";
        EXPECT_EQ(co_await startOutcome(world.server), "ok");
        EXPECT_TRUE(co_await stillServes(world));
        co_await world.finish();
    });
}

// A listener that never becomes ready: the start gives up after 10 s, or at once when stopped meanwhile.
TEST(VantrelCLIServer, AStartThatIsNotReadyGivesUp) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        NWListener::keepListenersWaiting(world.path, true);
        auto began = ContinuousClock::now();
        EXPECT_EQ(co_await startOutcome(world.server), "app_not_running");
        EXPECT_EQ(ContinuousClock::now() - began, std::chrono::seconds(10));
        EXPECT_FALSE(world.server->isListening());

        auto waiting = Concurrency::spawn(
            Concurrency::MainActor::shared(),
            [server = world.server]() -> Task<std::string> { co_return co_await startOutcome(server); });
        co_await settle();
        world.server->stop();
        EXPECT_EQ(co_await waiting.value(), "app_not_running");
        NWListener::keepListenersWaiting(world.path, false);
        EXPECT_EQ(co_await startOutcome(world.server), "ok");
        co_await world.finish();
    });
}

// One request per connection, answered at the smaller protocol version; whatever follows closes it
// unanswered. A client that leaves while its mutation runs cancels only its wait: the mutation completes.
TEST(VantrelCLIServer, AnswersOneRequestPerConnection) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        co_await world.server->start();
        auto client = world.client();
        auto old = request(CLIOperation::status);
        old.protocolVersion = 1;
        co_await client.sendRequest(old);
        auto reply = co_await client.nextResponse();
        CO_ASSERT_TRUE(reply);
        EXPECT_EQ(reply->protocolVersion, 1);
        co_await client.sendRequest(request(CLIOperation::status));
        EXPECT_FALSE(co_await client.nextResponse());

        world.environment->held = {"executeCommand"};
        auto running = world.client();
        auto mutation = minimize("terminal2");
        co_await running.sendRequest(mutation);
        co_await settle();
        co_await running.sendRequest(request(CLIOperation::status));
        EXPECT_FALSE(co_await running.nextResponse()) << "neither request is answered";
        world.environment->release("executeCommand");
        co_await settle();
        EXPECT_EQ(world.service->record(mutation.id)->status, "succeeded");
        // Reported once per accepted request, error replies included.
        CO_ASSERT_EQ(world.handled->size(), 2u);
        EXPECT_EQ(world.handled->at(1).request.id, mutation.id);
        EXPECT_EQ(world.server->peerCount(), 0u);
        co_await world.finish();
    });
}

// What is no JSON object is answered under the all-zero id and then closed: text that is not JSON, JSON that
// is not an object, more than 128 levels of nesting. An operation nobody knows is answered as such. Bad
// lengths and cut frames close without a reply. The server serves on after each.
TEST(VantrelCLIServer, BadFramesAreRefusedAndTheServerServesOn) {
    SocketFolder folder;
    const auto zero = Foundation::UUID(Foundation::UUID::Bytes{});
    auto nested = [](int levels) {
        return "{\"operation\":\"status\",\"x\":" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    struct Case {
        const char* name;
        Foundation::Data bytes;
        std::optional<Foundation::UUID> answeredAs; // none: closed without a reply
    };
    std::vector<Case> cases{
        {"not JSON", frame("status please"), zero},
        {"not an object", frame("[\"status\"]"), zero},
        {"129 levels", frame(nested(129)), zero},
        {"a zero length", header(0), std::nullopt},
        {"a length above 8 MiB", header(8'388'609), std::nullopt},
        {"a cut frame", joined(header(40), bytes("{\"operation\"")), std::nullopt},
    };
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        co_await world.server->start();
        for (auto& c : cases) {
            auto client = world.client();
            co_await client.send(c.bytes);
            if (std::string(c.name) == "a cut frame") {
                co_await client.finish();
            }
            auto reply = co_await client.nextResponse();
            EXPECT_EQ(reply.has_value(), c.answeredAs.has_value()) << c.name;
            if (reply && c.answeredAs) {
                EXPECT_EQ(reply->requestId, *c.answeredAs) << c.name;
                EXPECT_EQ(reply->error, CLIError("invalid_request", "Invalid CLI message.")) << c.name;
                EXPECT_FALSE(co_await client.nextResponse()) << c.name << ": closed after the reply";
            }
            EXPECT_TRUE(co_await stillServes(world)) << c.name;
        }

        // 128 levels are a request like any other.
        auto deep = world.client();
        co_await deep.sendFrame(nested(128));
        auto deepReply = co_await deep.nextResponse();
        CO_ASSERT_TRUE(deepReply);
        EXPECT_FALSE(deepReply->error);

        auto unknown = world.client();
        auto id = Foundation::UUID();
        co_await unknown.sendFrame(R"({"id":")" + id.uuidString() +
                                   R"(","operation":"teleport","protocolVersion":2})");
        auto unknownReply = co_await unknown.nextResponse();
        CO_ASSERT_TRUE(unknownReply);
        EXPECT_EQ(unknownReply->requestId, id);
        EXPECT_EQ(unknownReply->error, CLIError("invalid_request", "Unknown CLI operation.", "teleport"));
        EXPECT_EQ(world.environment->count("currentState"), cases.size() + 1)
            << "only the served requests read";
        co_await world.finish();
    });
}

// 32 connections at most; a process of another user is never served (the platform's test control stands in
// for such a peer).
TEST(VantrelCLIServer, TurnsAwayTheThirtyThirdPeerAndPeersOfAnotherUser) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        co_await world.server->start();
        std::vector<CommandEnd> clients;
        for (int index = 0; index < 32; ++index) {
            clients.push_back(world.client());
        }
        co_await settle();
        EXPECT_EQ(world.server->peerCount(), 32u);
        auto turnedAway = world.client();
        EXPECT_FALSE(co_await turnedAway.nextResponse());
        clients.front().cancel();
        co_await settle();
        EXPECT_TRUE(co_await stillServes(world));
        for (auto& client : clients) {
            client.cancel();
        }
        co_await settle();

        NWConnection::presentPeersAsUser(world.path, ::geteuid() + 1);
        auto stranger = world.client();
        try {
            co_await stranger.sendRequest(request(CLIOperation::status));
        } catch (...) {
            // The server may have closed before the request went: a broken pipe is as good an answer.
        }
        EXPECT_FALSE(co_await stranger.nextResponse());
        EXPECT_EQ(world.environment->count("currentState"), 1u);
        NWConnection::presentPeersAsUser(world.path, std::nullopt);
        EXPECT_TRUE(co_await stillServes(world));
        co_await world.finish();
    });
}

// A connection that sends nothing is closed after 30 s, and so is one 30 s after its answer, so idle clients
// cannot hold every place; a watch is served on.
TEST(VantrelCLIServer, IdleConnectionsAreClosedAfterThirtySeconds) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        co_await world.server->start();
        auto began = ContinuousClock::now();
        auto silent = world.client();
        auto answered = world.client();
        co_await answered.sendRequest(request(CLIOperation::status));
        EXPECT_TRUE(co_await answered.nextResponse());
        auto watching = world.client();
        co_await watching.sendRequest(request(CLIOperation::watch));
        EXPECT_TRUE(co_await watching.nextResponse());

        EXPECT_FALSE(co_await silent.nextResponse());
        EXPECT_EQ(ContinuousClock::now() - began, std::chrono::seconds(30));
        EXPECT_FALSE(co_await answered.nextResponse());
        EXPECT_EQ(ContinuousClock::now() - began, std::chrono::seconds(30));
        co_await Concurrency::sleep(std::chrono::seconds(60));
        EXPECT_EQ(world.server->peerCount(), 1u) << "the watch";
        watching.cancel();
        co_await world.finish();
    });
}

// The first watch reply is the snapshot (cursor 0); each later change is sent with the next cursor and the
// kinds that changed, unless a filter leaves it out; an error ends the stream.
TEST(VantrelCLIServer, WatchStreamsChangesWithCursors) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        auto& state = world.environment->state;
        co_await world.server->start();
        auto poll = [] { return Concurrency::sleep(std::chrono::milliseconds(400)); };

        auto all = world.client();
        co_await all.sendRequest(request(CLIOperation::watch));
        auto filtered = world.client();
        co_await filtered.sendRequest(request(CLIOperation::watch, [](auto& a) { a.events = {"mode"}; }));
        for (auto* client : {&all, &filtered}) {
            auto snapshot = co_await client->nextResponse();
            CO_ASSERT_TRUE(snapshot);
            EXPECT_EQ(snapshot->event, "snapshot");
            EXPECT_EQ(snapshot->cursor, 0u);
        }

        state.windows[1].title = "renamed";
        state.recentDesktopIds = {"desktop1"};
        state.revision = "r2";
        co_await poll();
        auto first = co_await all.nextResponse();
        EXPECT_EQ(first->event, "desktop,window");
        EXPECT_EQ(first->cursor, 1u);
        EXPECT_EQ(first->state->windows[1].title, "renamed");

        state.revision = "r3";
        co_await poll();
        auto revisionOnly = co_await all.nextResponse();
        EXPECT_EQ(revisionOnly->event, "");
        EXPECT_EQ(revisionOnly->cursor, 2u);

        state.mode = VantrelCLI::CLIMode::snap;
        state.revision = "r4";
        co_await poll();
        auto mode = co_await filtered.nextResponse();
        EXPECT_EQ(mode->event, "mode");
        EXPECT_EQ(mode->cursor, 1u) << "the window change was left out, not counted";
        EXPECT_EQ((co_await all.nextResponse())->cursor, 3u);

        // One stream left, so that its poll is the one that fails.
        filtered.cancel();
        co_await poll();
        EXPECT_EQ(world.server->peerCount(), 1u);
        world.environment->failures["currentState"] =
            std::make_exception_ptr(CLIError("not_ready", "Restarting."));
        co_await poll();
        auto failed = co_await all.nextResponse();
        CO_ASSERT_TRUE(failed);
        EXPECT_EQ(failed->error, CLIError("not_ready", "Restarting."));
        EXPECT_FALSE(failed->cursor);
        EXPECT_EQ(world.handled->size(), 2u) << "polls are not reported";
        all.cancel();
        co_await world.finish();
    });
}

// A watcher that does not read is sent no more events once they pile up past the bound, instead of one for
// every change for as long as it stays; the changes meanwhile come together in the next event it takes.
TEST(VantrelCLIServer, AWatcherThatDoesNotReadGetsTheChangesMeanwhileInOneEvent) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        auto& state = world.environment->state;
        co_await world.server->start();
        auto watcher = world.client();
        co_await watcher.sendRequest(request(CLIOperation::watch));
        CO_ASSERT_TRUE(co_await watcher.nextResponse());

        // A hundred changes of 64 KiB states, 6 MiB of events, while it reads nothing.
        for (int change = 1; change <= 100; ++change) {
            state.windows[1].title = std::string(65'536, static_cast<char>('a' + change % 26));
            state.revision = "r" + std::to_string(change);
            co_await Concurrency::sleep(std::chrono::milliseconds(300));
        }
        state.windows[1].title = "last";
        state.revision = "last";
        std::uint64_t events = 0;
        while (true) {
            auto event = co_await watcher.nextResponse();
            CO_ASSERT_TRUE(event);
            ++events;
            EXPECT_EQ(event->cursor, events);
            if (event->state->windows[1].title == "last") {
                break;
            }
        }
        EXPECT_LT(events, 20u);
        watcher.cancel();
        co_await world.finish();
    });
}

} // namespace VantrelCLIServerTests
