#include "VantrelIPC/tests/LinkWorld.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace VantrelServerTests {

using namespace Concurrency;
using namespace LinkTesting;
using namespace ProtocolTestValues;
using VantrelIPC::IPCCommand;
using VantrelIPC::IPCReply;
using VantrelIPC::IPCRequest;
using VantrelIPC::IPCResponse;
using VantrelIPC::VantrelIPCError;
namespace fs = std::filesystem;

namespace {
IPCRequest requestOf(IPCCommand command, std::int64_t version = 3) {
    return IPCRequest{version, Foundation::UUID(), std::move(command)};
}

// Sends `command` from `peer` and gives the reply it gets.
Task<IPCReply> exchange(RawEnd& peer, IPCCommand command) {
    auto request = requestOf(std::move(command));
    co_await peer.sendMessage(request);
    auto response = co_await peer.nextResponse();
    EXPECT_EQ(response.id, request.id);
    EXPECT_EQ(response.version, 3);
    co_return response.reply;
}

IPCReply failure(VantrelIPCError error) {
    return IPCReply::failure(std::move(error));
}
} // namespace

TEST(VantrelServer, StartsOnceStopsAndStartsAgain) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        EXPECT_TRUE(world.server->isListening());
        EXPECT_EQ(fs::status(world.path).permissions(), fs::perms(0600));
        auto peer = world.rawClient();
        EXPECT_EQ(co_await exchange(peer, IPCCommand::captureLayoutState({})),
                  IPCReply::layoutState(layoutState()));

        EXPECT_EQ(co_await outcomeOf(world.server->start()), "alreadyListening");
        EXPECT_TRUE(world.server->isListening());
        EXPECT_EQ(world.server->peerCount(), 1u);
        // A second server on the same path is refused by the lease.
        auto other = VantrelIPC::VantrelServer::make(world.service, world.path, seconds(60));
        EXPECT_EQ(co_await outcomeOf(other->start()), "alreadyListening");

        world.server->stop();
        world.server->stop();
        EXPECT_FALSE(world.server->isListening());
        EXPECT_EQ(world.server->peerCount(), 0u);
        EXPECT_TRUE(co_await peer.ends());
        EXPECT_FALSE(fs::exists(world.path));
        co_await other->start(); // the path and its lock are free again
        other->stop();
        co_await world.server->start();
        co_await world.finish();
    });
}

TEST(VantrelServer, AStartThatIsNotReadyGivesUpAsUnavailable) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        NWListener::keepListenersWaiting(world.path, true);
        auto start = ContinuousClock::now();
        EXPECT_EQ(co_await outcomeOf(world.server->start()), "unavailable");
        EXPECT_EQ(ContinuousClock::now() - start, seconds(10));
        EXPECT_FALSE(world.server->isListening());

        // Cancelled by its caller, or stopped meanwhile: the same, with the lease given back each time.
        auto cancelled = started([&world] { return world.server->start(); });
        co_await settle();
        cancelled.cancel();
        EXPECT_EQ(co_await cancelled.value(), "unavailable");
        auto stopped = started([&world] { return world.server->start(); });
        co_await settle();
        world.server->stop();
        EXPECT_EQ(co_await stopped.value(), "unavailable");
        EXPECT_FALSE(world.server->isListening());
        NWListener::keepListenersWaiting(world.path, false);

        // A start from a task already cancelled does nothing.
        auto early =
            spawn(MainActor::shared(), SpawnOptions{.inheritCancellation = true},
                  [&world]() -> Task<std::string> { co_return co_await outcomeOf(world.server->start()); });
        early.cancel();
        EXPECT_EQ(co_await early.value(), "cancelled");
        EXPECT_FALSE(world.server->isListening());
        co_await world.server->start();
        EXPECT_TRUE(world.server->isListening());
        co_await world.finish();
    });
}

// 16 peers at most; a process of another user is never served (the platform's test control stands in for such
// a peer).
TEST(VantrelServer, TurnsAwayTheSeventeenthPeerAndPeersOfAnotherUser) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        std::vector<RawEnd> peers;
        for (int i = 0; i < 16; ++i) {
            peers.push_back(world.rawClient());
        }
        co_await settle();
        EXPECT_EQ(world.server->peerCount(), 16u);
        auto seventeenth = world.rawClient();
        EXPECT_TRUE(co_await seventeenth.ends());
        EXPECT_EQ(world.server->peerCount(), 16u);

        peers.front().cancel();
        co_await settle();
        EXPECT_EQ(world.server->peerCount(), 15u);
        auto next = world.rawClient();
        EXPECT_EQ(co_await exchange(next, IPCCommand::isLayoutReady(target())),
                  failure(VantrelIPCError::invalidSession()));
        EXPECT_EQ(world.server->peerCount(), 16u);
        for (auto& peer : peers) {
            peer.cancel();
        }
        next.cancel();
        co_await settle();

        NWConnection::presentPeersAsUser(world.path, ::geteuid() + 1);
        auto stranger = world.rawClient();
        try {
            co_await stranger.sendMessage(requestOf(IPCCommand::captureLayoutState({})));
        } catch (...) {
            // The server may have closed before the request went: a broken pipe is as good an answer.
        }
        EXPECT_TRUE(co_await stranger.ends());
        EXPECT_EQ(world.server->peerCount(), 0u);
        EXPECT_TRUE(world.service->calls.empty());
        NWConnection::presentPeersAsUser(world.path, std::nullopt);
        auto own = world.rawClient();
        EXPECT_EQ(co_await exchange(own, IPCCommand::captureLayoutState({})),
                  IPCReply::layoutState(layoutState()));
        co_await world.finish();
    });
}

// Requests wait in order behind the one being dispatched; another version is answered at once, ahead of them.
TEST(VantrelServer, AnotherVersionIsAnsweredAtOnceAheadOfTheQueue) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        auto peer = world.rawClient();
        auto begin = requestOf(IPCCommand::beginLayoutRestore(session));
        auto capture = requestOf(IPCCommand::captureLayout(layoutCapture()));
        world.service->held.insert("begin");
        co_await peer.sendMessage(begin);
        co_await peer.sendMessage(capture);
        for (std::int64_t version : {2, 4}) {
            auto old = requestOf(IPCCommand::commitLayout(target()), version);
            co_await peer.sendMessage(old);
            auto refused = co_await peer.nextResponse();
            EXPECT_EQ(refused, (IPCResponse{3, old.id, failure(VantrelIPCError::incompatibleVersion())}));
        }
        world.service->release("begin");
        EXPECT_EQ(co_await peer.nextResponse(), (IPCResponse{3, begin.id, IPCReply::success()}));
        EXPECT_EQ((co_await peer.nextResponse()).id, capture.id);
        EXPECT_EQ(world.service->count("commitLayout"), 0u);
        co_await world.finish();
    });
}

TEST(VantrelServer, AQueueBeyondItsLimitClosesThePeerWithoutAnswers) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        auto peer = world.rawClient();
        EXPECT_EQ(co_await exchange(peer, IPCCommand::beginLayoutRestore(session)), IPCReply::success());
        // One dispatched (and held in the service) and 128 waiting behind it: still open.
        world.service->held.insert("applyLayout");
        co_await peer.sendMessage(requestOf(IPCCommand::applyLayout(layoutRestore())));
        co_await settle();
        EXPECT_EQ(world.service->waiting("applyLayout"), 1u);
        Data burst;
        for (int i = 0; i < 128; ++i) {
            auto waiting = frameOf(requestOf(IPCCommand::commitLayout(target())));
            burst.insert(burst.end(), waiting.begin(), waiting.end());
        }
        co_await peer.send(burst);
        co_await settle();
        EXPECT_EQ(world.server->peerCount(), 1u);

        co_await peer.sendMessage(requestOf(IPCCommand::commitLayout(target())));
        EXPECT_TRUE(co_await peer.ends()); // no waiting request is answered
        EXPECT_EQ(world.server->peerCount(), 0u);
        world.service->release("applyLayout");
        co_await settle();
        EXPECT_EQ(world.service->count("commitLayout"), 0u);
        EXPECT_EQ(world.service->count("end " + session.uuidString()), 1u);
        co_await world.finish();
    });
}

// Hands `bytes` to the peer's socket without waiting for the system to take them (it stops taking them once
// the server stops reading).
void sendUnwaited(RawEnd& peer, Data bytes) {
    peer.connection()->send(std::move(bytes), NWConnection::ContentContext::defaultMessage(), true,
                            NWConnection::SendCompletion::idempotent());
}

// A peer that asks without reading its answers is neither read nor served once they pass the bound, so the
// server holds the bound's worth, not every answer; once it reads them it is served on, and when it goes
// nothing is held for it.
TEST(VantrelServer, APeerThatDoesNotTakeItsAnswersIsNotReadUntilItDoesAndLeavesNothingHeld) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        world.service->layoutText = std::string(16'384, 'x');
        co_await world.server->start();
        auto peer = world.rawClient();
        co_await settle();
        const std::size_t bound = VantrelIPC::VantrelServer::maximumUnsentReplyBytes;
        const std::size_t answer = 16'384 + 256;

        // 100 waiting at most (below the queue's limit); the sockets and the bound take about 30 answers.
        std::vector<Foundation::UUID> asked;
        Data batch;
        for (int i = 0; i < 100; ++i) {
            auto request = requestOf(IPCCommand::captureLayout(layoutCapture()));
            asked.push_back(request.id);
            auto one = frameOf(request);
            batch.insert(batch.end(), one.begin(), one.end());
        }
        co_await peer.send(batch);
        co_await settle();
        auto served = world.service->count("captureLayout");
        EXPECT_GT(served, 10u);
        EXPECT_LT(served, 60u);
        EXPECT_LE(world.server->heldBytes(), bound + answer);
        co_await Concurrency::sleep(seconds(5));
        EXPECT_EQ(world.service->count("captureLayout"), served) << "served on while nothing was taken";

        // Read, it is served to the end, in order.
        for (const auto& id : asked) {
            auto response = co_await peer.nextResponse();
            EXPECT_EQ(response.id, id);
        }
        EXPECT_EQ(world.service->count("captureLayout"), 100u);
        EXPECT_EQ(world.server->peerCount(), 1u);

        // Asking on and on without reading: what the server reads and holds stays within the bound.
        for (int round = 0; round < 40; ++round) {
            sendUnwaited(peer, batch);
            co_await settle();
        }
        served = world.service->count("captureLayout");
        EXPECT_LT(served, 200u);
        // Besides the answers, the chunk read before the hold and not cut into requests yet.
        EXPECT_LE(world.server->heldBytes(), bound + answer + VantrelIPC::IPCConnection::chunkLength);
        EXPECT_EQ(world.server->peerCount(), 1u);

        peer.connection()->forceCancel();
        co_await settle();
        EXPECT_EQ(world.server->peerCount(), 0u);
        EXPECT_EQ(world.server->heldBytes(), 0u);
        EXPECT_EQ(world.service->count("captureLayout"), served);
        co_await world.finish();
    });
}

TEST(VantrelServer, IdlePeersAreClosedAndOnlyAcceptedRequestsKeepThemOpen) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder, seconds(5));
        co_await world.server->start();
        auto start = ContinuousClock::now();
        auto silent = world.rawClient();
        EXPECT_TRUE(co_await silent.ends());
        EXPECT_EQ(ContinuousClock::now() - start, seconds(5));

        // A request re-arms the timer; a reply going out or a long dispatch does not.
        auto peer = world.rawClient();
        co_await settle();
        start = ContinuousClock::now();
        co_await Concurrency::sleep(seconds(4));
        EXPECT_EQ(co_await exchange(peer, IPCCommand::captureLayoutState({})),
                  IPCReply::layoutState(layoutState()));
        world.service->held.insert("begin");
        co_await Concurrency::sleep(seconds(3));
        co_await peer.sendMessage(requestOf(IPCCommand::beginLayoutRestore(session)));
        EXPECT_TRUE(co_await peer.ends()); // closed while the service still works, with no reply
        EXPECT_EQ(ContinuousClock::now() - start, seconds(12));
        EXPECT_EQ(world.service->waiting("begin"), 1u);
        world.service->release("begin");
        co_await settle();
        // The owner is gone, so its session ends in the service after its request.
        EXPECT_EQ(world.service->calls.back(), "end " + session.uuidString());
        EXPECT_FALSE(world.server->restoreOwner());
        co_await world.finish();
    });
}

// One session at a time, driven only by the peer that opened it, with the session it opened.
TEST(VantrelServer, OnlyTheOwnerDrivesTheOneSession) {
    SocketFolder folder;
    auto other = uuid("99999999-0000-0000-0000-000000000000");
    auto otherTarget = target();
    otherTarget.sessionID = other;
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        auto owner = world.rawClient();
        auto stranger = world.rawClient();
        auto invalid = failure(VantrelIPCError::invalidSession());

        // Nothing open: every session command is refused.
        EXPECT_EQ(co_await exchange(owner, IPCCommand::endLayoutRestore(session)), invalid);
        EXPECT_EQ(co_await exchange(owner, IPCCommand::commitLayout(target())), invalid);

        // A second opening while the first still waits for the service is refused, from anyone.
        world.service->held.insert("begin");
        auto begin = requestOf(IPCCommand::beginLayoutRestore(session));
        co_await owner.sendMessage(begin);
        co_await settle();
        EXPECT_EQ(co_await exchange(stranger, IPCCommand::beginLayoutRestore(other)),
                  failure(VantrelIPCError::restoreInProgress()));
        world.service->release("begin");
        EXPECT_EQ((co_await owner.nextResponse()).reply, IPCReply::success());
        EXPECT_EQ(world.server->restoreOwner()->sessionID, session);

        EXPECT_EQ(co_await exchange(owner, IPCCommand::beginLayoutRestore(session)),
                  failure(VantrelIPCError::restoreInProgress()));
        EXPECT_EQ(co_await exchange(stranger, IPCCommand::commitLayout(target())), invalid);
        EXPECT_EQ(co_await exchange(stranger, IPCCommand::endLayoutRestore(session)), invalid);
        EXPECT_EQ(co_await exchange(owner, IPCCommand::isLayoutReady(otherTarget)), invalid);
        // Captures need no session.
        EXPECT_EQ(co_await exchange(stranger, IPCCommand::captureLayout(layoutCapture())),
                  IPCReply::layout(std::string("layout text")));
        EXPECT_EQ(co_await exchange(owner, IPCCommand::isLayoutReady(target())), IPCReply::boolean(true));

        // Service failures: its own link errors as they are, anything else as operationFailed.
        world.service->failures["applyLayout"] =
            std::make_exception_ptr(VantrelIPCError::windowIdentityChanged());
        world.service->failures["commitLayout"] = std::make_exception_ptr(std::runtime_error("broken"));
        EXPECT_EQ(co_await exchange(owner, IPCCommand::applyLayout(layoutRestore())),
                  failure(VantrelIPCError::windowIdentityChanged()));
        EXPECT_EQ(co_await exchange(owner, IPCCommand::commitLayout(target())),
                  failure(VantrelIPCError::operationFailed()));

        EXPECT_EQ(co_await exchange(owner, IPCCommand::endLayoutRestore(session)), IPCReply::success());
        EXPECT_FALSE(world.server->restoreOwner());

        // A refused opening is ended in the service, and the next one is accepted.
        world.service->failures["begin"] = std::make_exception_ptr(VantrelIPCError::desktopUnavailable());
        EXPECT_EQ(co_await exchange(stranger, IPCCommand::beginLayoutRestore(other)),
                  failure(VantrelIPCError::desktopUnavailable()));
        EXPECT_EQ(world.service->count("end " + other.uuidString()), 1u);
        EXPECT_FALSE(world.server->restoreOwner());
        world.service->failures.clear();
        EXPECT_EQ(co_await exchange(stranger, IPCCommand::beginLayoutRestore(other)), IPCReply::success());
        co_await world.finish();
    });
}

// An owner that goes away in the middle of an operation has its session ended once, after the operation.
TEST(VantrelServer, AnOwnerLeavingMidOperationHasItsSessionEndedAfterwards) {
    SocketFolder folder;
    auto next = uuid("77777777-0000-0000-0000-000000000000");
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        auto owner = world.rawClient();
        EXPECT_EQ(co_await exchange(owner, IPCCommand::beginLayoutRestore(session)), IPCReply::success());
        world.service->held.insert("applyLayout");
        co_await owner.sendMessage(requestOf(IPCCommand::applyLayout(layoutRestore())));
        co_await settle();
        owner.cancel();
        co_await settle();
        EXPECT_EQ(world.service->count("end " + session.uuidString()), 0u); // not while applyLayout runs
        EXPECT_TRUE(world.server->restoreOwner());

        auto newcomer = world.rawClient();
        EXPECT_EQ(co_await exchange(newcomer, IPCCommand::beginLayoutRestore(next)),
                  failure(VantrelIPCError::restoreInProgress()));
        world.service->release("applyLayout");
        co_await settle();
        auto& calls = world.service->calls;
        auto returned = std::find(calls.begin(), calls.end(), "applyLayout returned");
        auto ended = std::find(calls.begin(), calls.end(), "end " + session.uuidString());
        EXPECT_LT(returned, ended);
        EXPECT_EQ(world.service->count("end " + session.uuidString()), 1u);
        EXPECT_EQ(co_await exchange(newcomer, IPCCommand::beginLayoutRestore(next)), IPCReply::success());

        // Stopping closes every peer, and the owner's session ends through the same path.
        world.server->stop();
        co_await settle();
        EXPECT_EQ(world.service->count("end " + next.uuidString()), 1u);
        EXPECT_TRUE(co_await newcomer.ends());
        co_await world.finish();
    });
}

// Frames that are no request close the peer's connection without any reply, and the server goes on.
TEST(VantrelServer, MalformedRequestsCloseThePeerWithoutAReply) {
    SocketFolder folder;
    auto floating = ProtocolTestValues::writtenJSON(
        IPCRequest{3, session, IPCCommand::applyFloatingStates(floatingRestore())});
    floating["command"]["applyFloatingStates"]["_0"]["statesByWindowID"] = {812, true, 17};
    struct Case {
        const char* name;
        Data bytes;
        bool endsOutput = false;
    };
    std::vector<Case> cases = {
        {"not JSON", frame("{\"version\":")},
        {"not an object", frame("\"request\"")},
        {"8 MiB of [", frame(std::string(8'388'608, '['))},
        {"an odd-length map", frame(floating.dump())},
        {"an unknown command",
         frame(R"({"version":3,"id":"11111111-2222-3333-4444-555555555555","command":{"undo":{}}})")},
        {"a length above the limit", header(8'388'609)},
        {"a truncated frame, then the end", joined(header(50), bytes("{\"version\":3")), true},
    };
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        co_await world.server->start();
        for (auto& c : cases) {
            auto peer = world.rawClient();
            co_await peer.send(std::move(c.bytes));
            if (c.endsOutput) {
                co_await peer.finish();
            }
            EXPECT_TRUE(co_await peer.ends()) << c.name;
            EXPECT_EQ(world.server->peerCount(), 0u) << c.name;
        }
        auto healthy = world.rawClient();
        EXPECT_EQ(co_await exchange(healthy, IPCCommand::captureLayoutState({})),
                  IPCReply::layoutState(layoutState()));
        EXPECT_TRUE(world.service->calls == std::vector<std::string>{"captureLayoutState 0"});
        co_await world.finish();
    });
}

} // namespace VantrelServerTests
