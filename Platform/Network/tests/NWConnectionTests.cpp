/*
 * Exercises a connection over local socket paths: waiting and failing to connect, receive limits,
 * send order, send errors, the thread callbacks run on, and the hold on virtual time. The test
 * bodies are coroutines driven by `TestRuntime::run`, each with its own `SocketFolder`. Tests that
 * need a peer open a `ListeningSocket` before any client starts, then take both ends from
 * `ConnectedPair::open`, or from a client of their own plus `listening.next()`. Where a test
 * watches states, the `StateLog` is attached before the start, so the first report is not missed.
 */
#include "Platform/Network/tests/NetworkTestSupport.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NWConnectionTests {

using namespace Concurrency;
using namespace NetworkTesting;
using Foundation::Data;
using Kind = NWConnection::State::Kind;

// Waiting is not an end state: operations asked for in the meantime stay pending, and the cancel
// is what completes them.
TEST(NWConnection, NobodyListeningLeavesItWaitingUntilCancelled) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto connection = NWConnection::make(NWEndpoint::unix(folder / "nobody.sock"), NWParameters::tcp());
        StateLog<NWConnection> states(connection);
        // Queued before the connection has a queue. An idempotent send has no completion handler,
        // so nothing reports what became of it.
        connection->send(Data("early"), NWConnection::ContentContext::defaultMessage(), true,
                         NWConnection::SendCompletion::idempotent());
        connection->start(makeQueue("test.client"));
        auto waiting = co_await states.next();
        // `ENOENT` because no file exists at the path. A socket file left behind by a cancelled
        // listener gives `ECONNREFUSED` instead, also as a waiting state.
        EXPECT_EQ(waiting, NWConnection::State::waiting(NWError::posix(ENOENT)));

        // This send and the receive after it are asked for while the connection waits. Neither can
        // finish before the cancel, and both must then end with `ECANCELED` rather than hang.
        auto pendingSend = Task<void>::detached(MainActor::shared(), [connection]() -> Task<void> {
            auto error = co_await send(connection, Data("never"));
            EXPECT_EQ(error, NWError::posix(ECANCELED));
        });
        auto received = spawn(MainActor::shared(), [connection]() -> Task<Received> {
            co_return co_await receive(connection, 1, 16);
        });
        co_await Concurrency::sleep(seconds(60)); // waiting never turns into ready
        EXPECT_EQ(connection->state().kind, Kind::waiting);
        connection->cancel();
        auto cancelled = co_await states.next();
        EXPECT_EQ(cancelled, NWConnection::State::cancelled());
        auto result = co_await received.value();
        EXPECT_FALSE(result.content);
        EXPECT_EQ(result.error, NWError::posix(ECANCELED));
        co_await pendingSend.value();
    });
}

// A path that is too long ends in failed, not waiting.
TEST(NWConnection, PathsThePlatformCannotHoldFail) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        // The filler brings the whole path to 104 bytes: a folder path of 20 bytes plus the slash
        // leaves 83. The subtraction is unsigned, so the folder path must be shorter than 104
        // bytes.
        std::string longPath = folder.path() + "/" + std::string(104 - folder.path().size() - 1, 'p');
        CO_ASSERT_EQ(longPath.size(), 104u);
        auto connection = NWConnection::make(NWEndpoint::unix(longPath), NWParameters::tcp());
        StateLog<NWConnection> states(connection);
        connection->start(makeQueue("test.client"));
        auto state = co_await states.next();
        EXPECT_EQ(state, NWConnection::State::failed(NWError::posix(ENAMETOOLONG)));
    });
}

// The minimum decides when a receive completes and the maximum how much it takes; what is left
// over stays for the next receive. The end of the stream overrides the minimum.
TEST(NWConnection, ReceivesBetweenItsMinimumAndMaximumThenTheEndOfTheStream) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        auto [client, server, states] = co_await ConnectedPair::open(listening, folder / "l.sock");

        EXPECT_FALSE(co_await send(client, Data("abc")));
        // Three bytes lie between the minimum of 2 and the maximum of 8, so the receive takes them
        // without waiting for more.
        auto first = co_await receive(server, 2, 8);
        EXPECT_EQ(first.text(), "abc");
        EXPECT_FALSE(first.isComplete);

        // At least five: the first three bytes wait for more; at most eight of the eleven sent.
        auto pending = spawn(MainActor::shared(),
                             [server]() -> Task<Received> { co_return co_await receive(server, 5, 8); });
        EXPECT_FALSE(co_await send(client, Data("abc")));
        // Now 3 + 8 = 11 bytes have come. The pending receive takes its maximum of 8, and "ijk" is
        // left for the next one.
        EXPECT_FALSE(co_await send(client, Data("defghijk")));
        auto second = co_await pending.value();
        EXPECT_EQ(second.text(), "abcdefgh");
        auto rest = co_await receive(server, 1, 100);
        EXPECT_EQ(rest.text(), "ijk");

        // A final message ends the output; the reader sees the end of the stream, and keeps seeing it.
        EXPECT_FALSE(co_await send(client, Data("!"), NWConnection::ContentContext::finalMessage()));
        // One byte is below the minimum of 4, but no more can come, so the receive completes with
        // that byte and the end mark together.
        auto last = co_await receive(server, 4, 100);
        EXPECT_EQ(last.text(), "!");
        EXPECT_TRUE(last.isComplete);
        // An orderly end is no error: a later receive completes with neither content nor error,
        // just the end mark.
        auto after = co_await receive(server, 1, 100);
        EXPECT_FALSE(after.content);
        EXPECT_TRUE(after.isComplete);
        EXPECT_FALSE(after.error);
        client->cancel();
        server->cancel();
    });
}

// A send of over 8 MiB goes out in many pieces while the peer reads, and must arrive whole behind
// the earlier small one.
TEST(NWConnection, LargeSendsCompleteOnceProcessedInOrder) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        auto client = NWConnection::make(NWEndpoint::unix(folder / "l.sock"), NWParameters::tcp());
        // Made before the start: queued, and first on the wire.
        client->send(Data("head"), NWConnection::ContentContext::defaultMessage(), true,
                     NWConnection::SendCompletion::idempotent());
        client->start(makeQueue("test.client"));
        auto server = co_await listening.next();

        Data big(8 * 1024 * 1024 + 3);
        for (std::size_t i = 0; i < big.size(); ++i) {
            // The pattern runs 1, 8, 15 and so on, and repeats after 256 bytes, so lost or swapped
            // pieces show up in the comparison unless they are shifted by a multiple of 256.
            big[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        // Spawned rather than awaited here: the send may need the peer to read before it can
        // finish, and the reading loop comes after it.
        auto sent = spawn(MainActor::shared(), [client, big]() -> Task<std::optional<NWError>> {
            co_return co_await send(client, big);
        });
        Data received;
        std::size_t chunks = 0;
        // The extra 4 bytes are "head", sent before the start.
        while (received.size() < big.size() + 4) {
            auto chunk = co_await receive(server, 1, 65536);
            EXPECT_FALSE(chunk.error);
            // A chunk without content means the stream ended or failed. Leaving the loop lets the
            // size check report it instead of reading forever.
            if (!chunk.content) {
                break;
            }
            EXPECT_LE(chunk.content->size(), 65536u);
            received.insert(received.end(), chunk.content->begin(), chunk.content->end());
            ++chunks;
        }
        EXPECT_FALSE(co_await sent.value());
        // This has to hold before the comparisons, whose iterators would run past the end of a
        // shorter buffer.
        CO_ASSERT_EQ(received.size(), big.size() + 4);
        EXPECT_EQ(std::string(received.begin(), received.begin() + 4), "head");
        EXPECT_TRUE(std::equal(big.begin(), big.end(), received.begin() + 4));
        // 8388611 / 65536 is 128 in whole numbers, the least count of chunks accepted when none
        // may exceed 65536 bytes.
        EXPECT_GE(chunks, big.size() / 65536);
        client->cancel();
        server->cancel();
    });
}

// An injected completion error touches one send and leaves the connection usable, while a real
// `EPIPE` from a closed peer moves it to failed.
TEST(NWConnection, AFailedSendCompletionLeavesTheStreamAndAGonePeerFailsTheNextSend) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        auto [client, server, states] = co_await ConnectedPair::open(listening, folder / "l.sock");

        client->failNextSendCompletion(NWError::posix(EPIPE));
        EXPECT_EQ(co_await send(client, Data("dropped")), NWError::posix(EPIPE));
        EXPECT_FALSE(co_await send(client, Data("kept")));
        // Had "dropped" reached the wire, it would stand in front of "kept" here.
        EXPECT_EQ((co_await receive(server, 4, 100)).text(), "kept");

        server->cancel();
        // The peer's cancel shows first as an ordinary end of the stream. The client reports no
        // new state for it; the failed state comes with the next send.
        auto end = co_await receive(client, 1, 100);
        EXPECT_TRUE(end.isComplete);
        EXPECT_FALSE(end.content);
        EXPECT_EQ(co_await send(client, Data("late")), NWError::posix(EPIPE));
        EXPECT_EQ(co_await states->next(), NWConnection::State::failed(NWError::posix(EPIPE)));
        // A failed connection still reports cancelled when it is cancelled.
        client->cancel();
        EXPECT_EQ(co_await states->next(), NWConnection::State::cancelled());
    });
}

// Called in a job of the main actor while the connection's queue is idle, a send or receive runs on the main
// thread, so no thread of the queue is woken for it. Small sends asked for in one job go out together once the
// jobs queued before them have run, in order; a large one sends them all at once.
TEST(NWConnection, OperationsOnTheMainActorRunThereWhileTheQueueIsIdle) {
    // The checks between two `co_await`s depend on the test not giving up the main thread there; a
    // suspension added in between would let queued jobs run and change what they see.
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        // Started on the main actor, the client connected there: nothing of its queue runs elsewhere.
        auto [client, server, states] = co_await ConnectedPair::open(listening, folder / "l.sock");
        const auto mainThread = std::this_thread::get_id();

        std::vector<std::string> sent;
        // The completion may run after this call returns, so it keeps its own copy of the text;
        // `sent` and `client` are references to locals of the test.
        const auto sendNoting = [&](std::string text) {
            client->send(Data(text), NWConnection::ContentContext::defaultMessage(), true,
                         NWConnection::SendCompletion::contentProcessed([&, text](std::optional<NWError> error) {
                             EXPECT_FALSE(error);
                             EXPECT_TRUE(client->queue()->isCurrent());
                             EXPECT_EQ(std::this_thread::get_id(), mainThread);
                             sent.push_back(text);
                         }));
        };
        bool before = false;
        // Must be queued ahead of the two sends: it then runs before they go out and finds `sent`
        // still empty.
        Foundation::DispatchQueue::main().async([&] { before = sent.empty(); });
        sendNoting("pi");
        sendNoting("ng");
        EXPECT_TRUE(sent.empty());
        // Waiting here lets the queued jobs run. With 4 as minimum and maximum, the two sends of 2
        // bytes come back as one text.
        EXPECT_EQ((co_await receive(server, 4, 4)).text(), "ping");
        EXPECT_TRUE(before);
        EXPECT_EQ(sent, (std::vector<std::string>{"pi", "ng"}));

        sent.clear();
        sendNoting("small");
        sendNoting(std::string(65'536, 'L'));
        // No suspension lies between the sends and this check, so the large send must have pushed
        // out the small one within the call. The large one may still be under way, so the count of
        // 2 is checked after reading.
        EXPECT_FALSE(sent.empty());
        const std::string expected = "small" + std::string(65'536, 'L');
        std::string arrived;
        while (arrived.size() < expected.size()) {
            // The maximum exceeds the 65541 bytes expected, but they may come in several pieces,
            // hence the loop.
            auto chunk = co_await receive(server, 1, 131'072);
            CO_ASSERT_TRUE(chunk.content);
            arrived += chunk.content->toString();
        }
        EXPECT_TRUE(arrived == expected);
        EXPECT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent.front(), "small");

        // The answer is there already: the receive completes before it returns.
        EXPECT_FALSE(co_await send(server, Data("pong")));
        // Stays empty if the callback has not run; a callback without content would set an empty
        // string instead.
        std::optional<std::string> received;
        client->receive(4, 4, [&](std::optional<Data> content, auto, bool, auto) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            received = content ? content->toString() : std::string();
        });
        EXPECT_EQ(received, "pong");
    });
}

// Bytes on their way between two ends of this process hold virtual time; a peer that never answers does not.
TEST(NWConnection, VirtualTimeWaitsForBytesOnTheirWayButNotForASilentPeer) {
    // The clock moves on only when nothing is on its way. A timer of 30 seconds runs beside the
    // echo rounds, and firing during them would mean time passed while bytes were travelling.
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        auto start = ContinuousClock::now();
        bool timedOut = false;
        auto timer = spawn(MainActor::shared(), [&timedOut]() -> Task<void> {
            co_await Concurrency::sleep(seconds(30));
            timedOut = true;
        });
        for (int round = 0; round < 100; ++round) {
            // A fresh connection each round: connecting, accepting and echoing all count.
            auto client = connect(folder / "l.sock");
            auto server = co_await listening.next();
            // Each callback with content calls `echo` again to ask for the next bytes, so `echo`
            // must outlive those callbacks. The cancel at the end of the round completes the last
            // receive without content, which stops the chain.
            std::function<void()> echo;
            echo = [server, &echo] {
                server->receive(1, 64, [server, &echo](std::optional<Data> content, auto, bool, auto) {
                    if (content) {
                        server->send(std::move(content), NWConnection::ContentContext::defaultMessage(), true,
                                     NWConnection::SendCompletion::idempotent());
                        echo();
                    }
                });
            };
            echo();
            for (int ping = 0; ping < 5; ++ping) {
                EXPECT_FALSE(co_await send(client, Data("ping")));
                // The minimum of 4 waits for the whole "ping", even if the echo returns it in
                // pieces.
                auto reply = co_await receive(client, 4, 4);
                EXPECT_EQ(reply.text(), "ping");
            }
            client->cancel();
            server->cancel();
            EXPECT_FALSE(timedOut) << "round " << round;
            if (timedOut) {
                break;
            }
        }
        // A hundred rounds of five pings took no virtual time at all.
        EXPECT_EQ(ContinuousClock::now(), start);

        auto client = connect(folder / "l.sock");
        auto silent = co_await listening.next(); // accepted, never read
        EXPECT_FALSE(co_await send(client, Data("hello?")));
        // The sent bytes have reached the peer and lie unread, and nothing else is due, so the
        // clock can jump to the timer.
        co_await timer.value();
        // Exactly 30 seconds, since the timer was set at `start` and the rounds added nothing.
        EXPECT_EQ(ContinuousClock::now() - start, seconds(30));
        client->cancel();
        silent->cancel();
    });
}

} // namespace NWConnectionTests
