#include "Platform/Network/tests/NetworkTestSupport.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

namespace NWConnectionEndTests {

using namespace Concurrency;
using namespace NetworkTesting;
using Foundation::Data;

// Reads until the end of the stream; returns how many bytes came.
Task<std::size_t> drain(std::shared_ptr<NWConnection> connection) {
    std::size_t total = 0;
    while (true) {
        auto chunk = co_await receive(connection, 1, 65536);
        total += chunk.content ? chunk.content->size() : 0;
        if (chunk.isComplete || chunk.error) {
            co_return total;
        }
    }
}

// A cancel lets the sends queued before it finish (as the peer reads) before the socket closes; a forced one
// drops them. Either way nothing more is received, and nothing sent afterwards goes.
TEST(NWConnection, CancellingFinishesTheQueuedSendsAndForcingDoesNot) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        const Data big(8 * 1024 * 1024, 'z');
        for (bool forced : {false, true}) {
            auto [client, server, states] = co_await ConnectedPair::open(listening, folder / "l.sock");
            auto sent = spawn(MainActor::shared(), [client = client, big]() -> Task<std::optional<NWError>> {
                co_return co_await send(client, big);
            });
            auto pending = spawn(MainActor::shared(), [client = client]() -> Task<Received> {
                co_return co_await receive(client, 1, 100);
            });
            co_await sleep(std::chrono::milliseconds(1));
            if (forced) {
                client->forceCancel();
            } else {
                client->cancel();
            }
            EXPECT_EQ(co_await send(client, Data("late")), NWError::posix(ECANCELED));
            EXPECT_EQ((co_await pending.value()).error, NWError::posix(ECANCELED));
            auto received = co_await drain(server);
            if (forced) {
                EXPECT_LT(received, big.size());
                EXPECT_EQ(co_await sent.value(), NWError::posix(ECANCELED));
            } else {
                EXPECT_EQ(received, big.size());
                EXPECT_FALSE(co_await sent.value());
            }
            EXPECT_EQ(co_await states->next(), NWConnection::State::cancelled()) << forced;
            server->cancel();
        }
    });
}

// The user of the process at the other end is known once connected, on both sides; the test control stands
// in for another user.
TEST(NWConnection, KnowsTheUserAtTheOtherEnd) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto unconnected = NWConnection::make(NWEndpoint::unix(folder / "none.sock"), NWParameters::tcp());
        EXPECT_FALSE(unconnected->peerUserID());

        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        auto real = co_await ConnectedPair::open(listening, folder / "l.sock");
        EXPECT_EQ(real.client->peerUserID(), ::geteuid());
        EXPECT_EQ(real.server->peerUserID(), ::geteuid());

        NWConnection::presentPeersAsUser(folder / "l.sock", 4242);
        auto presented = co_await ConnectedPair::open(listening, folder / "l.sock");
        EXPECT_EQ(presented.client->peerUserID(), 4242u);
        EXPECT_EQ(presented.server->peerUserID(), 4242u);
        NWConnection::presentPeersAsUser(folder / "l.sock", std::nullopt);

        for (auto* pair : {&real, &presented}) {
            pair->client->cancel();
            pair->server->cancel();
        }
    });
}

} // namespace NWConnectionEndTests
