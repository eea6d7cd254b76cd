#include "Platform/Network/tests/NetworkTestSupport.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace NWListenerTests {

using namespace Concurrency;
using namespace NetworkTesting;
using Foundation::Data;

namespace {
std::shared_ptr<NWListener> listenerOn(const std::string& path) {
    auto parameters = NWParameters::tcp();
    parameters.requiredLocalEndpoint = NWEndpoint::unix(path);
    return NWListener::make(parameters);
}
} // namespace

TEST(NWListener, ReportsWhyItCannotListen) {
    SocketFolder folder;
    std::ofstream(folder / "taken") << "a file of someone else";
    struct Case {
        std::string name;
        std::string path;
        NWListener::State expected;
    };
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
        EXPECT_THROW(NWListener::make(noPath), NWError);
    });
    std::ifstream kept(folder / "taken");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "a file of someone else");
}

TEST(NWListener, AListenerKeptWaitingNeverListensUntilCancelled) {
    SocketFolder folder;
    NWListener::keepListenersWaiting(folder / "w.sock", true);
    TestRuntime::run([&]() -> Task<void> {
        auto listener = listenerOn(folder / "w.sock");
        StateLog<NWListener> states(listener);
        listener->start(makeQueue("test.listener"));
        EXPECT_EQ((co_await states.next()).kind, NWListener::State::Kind::waiting);
        co_await Concurrency::sleep(seconds(30));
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

        listening.listener->setNewConnectionHandler(nullptr);
        auto refused = connect(folder / "l.sock");
        auto end = co_await receive(refused, 1, 10);
        EXPECT_TRUE(end.isComplete);

        // Cancelling stops listening; the socket file stays for its owner to remove.
        StateLog<NWListener> states(listening.listener);
        listening.listener->cancel();
        EXPECT_EQ(co_await states.next(), NWListener::State::cancelled());
        EXPECT_TRUE(std::filesystem::exists(folder / "l.sock"));
        auto late = NWConnection::make(NWEndpoint::unix(folder / "l.sock"), NWParameters::tcp());
        StateLog<NWConnection> lateStates(late);
        late->start(makeQueue("test.client"));
        EXPECT_EQ(co_await lateStates.next(), NWConnection::State::waiting(NWError::posix(ECONNREFUSED)));
        for (const auto& connection : {first, accepted, refused, late}) {
            connection->cancel();
        }
    });
}

} // namespace NWListenerTests
