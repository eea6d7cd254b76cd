/*
 * Exercises a listener on local socket paths: why it fails to start, staying in waiting, handing
 * over connections, and what its cancel leaves behind. Failures to bind arrive as states after the
 * start, while missing parameters throw from `make`. Tests that accept connections go through
 * `ListeningSocket`, which starts each one it returns; the others build a bare listener and attach
 * a `StateLog` before starting it. Raw socket calls stand in for a client outside `NWConnection`.
 */
#include "Platform/Network/tests/NetworkTestSupport.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace NWListenerTests {

using namespace Concurrency;
using namespace NetworkTesting;
using Foundation::Data;

namespace {
// The listener is returned unstarted, so the caller can attach its handlers before the first state
// is reported.
std::shared_ptr<NWListener> listenerOn(const std::string& path) {
    auto parameters = NWParameters::tcp();
    parameters.requiredLocalEndpoint = NWEndpoint::unix(path);
    return NWListener::make(parameters);
}
} // namespace

// The three cases pass `make` and fail once started, each with its own error.
TEST(NWListener, ReportsWhyItCannotListen) {
    SocketFolder folder;
    // Written before the listener starts and read back at the end, to show that the failed start
    // neither removed nor changed it.
    std::ofstream(folder / "taken") << "a file of someone else";
    struct Case {
        std::string name;
        std::string path;
        NWListener::State expected;
    };
    // The long path is filled up to exactly 104 bytes, slash included. In the last case the folder
    // "gone" does not exist, so no socket file can be created in it.
    std::vector<Case> cases = {
        {"a file in the way", folder / "taken", NWListener::State::failed(NWError::posix(EADDRINUSE))},
        {"a path of 104 bytes", folder.path() + "/" + std::string(104 - folder.path().size() - 1, 'l'),
         NWListener::State::failed(NWError::posix(ENAMETOOLONG))},
        {"a missing folder", folder / "gone/l.sock", NWListener::State::failed(NWError::posix(ENOENT))},
    };
    TestRuntime::run([&]() -> Task<void> {
        for (const auto& c : cases) {
            auto listener = listenerOn(c.path);
            StateLog<NWListener> states(listener);
            listener->start(makeQueue("test.listener"));
            EXPECT_EQ(co_await states.next(), c.expected) << c.name;
        }
        auto noPath = NWParameters::tcp();
        // Without a local endpoint there is nothing to bind, so no listener comes into being and
        // no state could carry the error.
        EXPECT_THROW(NWListener::make(noPath), NWError);
    });
    std::ifstream kept(folder / "taken");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "a file of someone else");
}

// The control is looked up by path and belongs to no listener, so it is set before the start and
// has to be cleared at the end, or later listeners on that path would wait too.
TEST(NWListener, AListenerKeptWaitingNeverListensUntilCancelled) {
    SocketFolder folder;
    NWListener::keepListenersWaiting(folder / "w.sock", true);
    TestRuntime::run([&]() -> Task<void> {
        auto listener = listenerOn(folder / "w.sock");
        StateLog<NWListener> states(listener);
        listener->start(makeQueue("test.listener"));
        EXPECT_EQ((co_await states.next()).kind, NWListener::State::Kind::waiting);
        co_await Concurrency::sleep(seconds(30));
        // Binding would have created the socket file; its absence shows that the listener never
        // got that far.
        EXPECT_FALSE(std::filesystem::exists(folder / "w.sock"));
        listener->cancel();
        EXPECT_EQ(co_await states.next(), NWListener::State::cancelled());
    });
    NWListener::keepListenersWaiting(folder / "w.sock", false);
}

TEST(NWListener, HandsOverConnectionsAndCancelsThemWithoutAHandler) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        auto first = connect(folder / "l.sock");
        auto accepted = co_await listening.next();
        EXPECT_FALSE(co_await send(first, Data("hi")));
        EXPECT_EQ((co_await receive(accepted, 2, 2)).text(), "hi");
        EXPECT_EQ(accepted->endpoint().kind(), NWEndpoint::Kind::unix);

        // From here on the listener still accepts, but with no handler it cancels what it
        // accepted.
        listening.listener->setNewConnectionHandler(nullptr);
        auto refused = connect(folder / "l.sock");
        // The refused client did connect, so it sees the stream end rather than a failure to
        // connect.
        auto end = co_await receive(refused, 1, 10);
        EXPECT_TRUE(end.isComplete);

        // Cancelling stops listening; the socket file stays for its owner to remove.
        StateLog<NWListener> states(listening.listener);
        // `ListeningSocket::open` cleared its own state handler once ready, so the new log
        // replaces nothing and hears the cancel first.
        listening.listener->cancel();
        EXPECT_EQ(co_await states.next(), NWListener::State::cancelled());
        EXPECT_TRUE(std::filesystem::exists(folder / "l.sock"));
        auto late = NWConnection::make(NWEndpoint::unix(folder / "l.sock"), NWParameters::tcp());
        StateLog<NWConnection> lateStates(late);
        late->start(makeQueue("test.client"));
        // The file is still there but nobody listens behind it, hence `ECONNREFUSED` where a
        // missing file gives `ENOENT`. Either way the client waits.
        EXPECT_EQ(co_await lateStates.next(), NWConnection::State::waiting(NWError::posix(ECONNREFUSED)));
        for (const auto& connection : {first, accepted, refused, late}) {
            connection->cancel();
        }
    });
}

// Connections made together are each handed over once, in the order made, with their own bytes, holding
// virtual time until accepted (also behind one whose client gave up first); one made past this process's
// sockets, as another process's would be, is handed over too.
TEST(NWListener, HandsOverEveryConnectionMadeTogether) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        const auto start = ContinuousClock::now();
        bool timedOut = false;
        // Marks a timeout only if the sleep ran its full time; the cancel further down must not
        // count as one.
        auto timer = spawn(MainActor::shared(), [&timedOut]() -> Task<void> {
            if (co_await Concurrency::trySleep(seconds(30))) {
                timedOut = true;
            }
        });
        // Given up at once, yet it keeps its place at the head of the line.
        auto gaveUp = connect(folder / "l.sock");
        gaveUp->forceCancel();
        std::vector<std::shared_ptr<NWConnection>> clients;
        for (int index = 0; index < 3; ++index) {
            clients.push_back(connect(folder / "l.sock"));
            // Completes before anyone has accepted the connection. Awaiting it before the next
            // client connects fixes the order, and the texts "c0", "c1" and "c2" tell the
            // connections apart.
            EXPECT_FALSE(co_await send(clients.back(), Data("c" + std::to_string(index))));
        }
        // This is the other end of `gaveUp`: its stream ends without a byte.
        auto abandoned = co_await listening.next();
        auto end = co_await receive(abandoned, 1, 10);
        EXPECT_TRUE(end.isComplete);
        EXPECT_FALSE(end.content);
        std::vector<std::shared_ptr<NWConnection>> accepted{abandoned};
        for (int index = 0; index < 3; ++index) {
            accepted.push_back(co_await listening.next());
            EXPECT_EQ((co_await receive(accepted.back(), 2, 2)).text(), "c" + std::to_string(index));
        }
        EXPECT_FALSE(timedOut);
        // Connecting, queueing and accepting took no virtual time.
        EXPECT_EQ(ContinuousClock::now(), start);
        timer.cancel();

        // A plain descriptor that no `NWConnection` knows of, so the listener has to notice it
        // through its own socket.
        int outside = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder / "l.sock";
        // The address starts zeroed and the copy adds no terminator, so the path must be shorter
        // than `sun_path` for a zero to follow it.
        std::memcpy(address.sun_path, path.data(), path.size());
        EXPECT_EQ(::connect(outside, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // The bytes are written before the accept and wait in the socket until the accepted end
        // reads them.
        EXPECT_EQ(::write(outside, "raw", 3), 3);
        accepted.push_back(co_await listening.next());
        EXPECT_EQ((co_await receive(accepted.back(), 3, 3)).text(), "raw");
        ::close(outside);
        for (const auto& connection : clients) {
            connection->cancel();
        }
        for (const auto& connection : accepted) {
            connection->cancel();
        }
    });
}

} // namespace NWListenerTests
