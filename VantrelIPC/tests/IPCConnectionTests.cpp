/*
 * Checks the framed connection of the layout link from outside: a raw peer writes chosen bytes to
 * a socket in a temporary folder, and a recorder collects the messages and closes the connection
 * reports. Each check first calls settle(), or waits on the peer, because delivery is
 * asynchronous. Together the tests cover cutting the stream into frames, the length limit, the
 * error given for each kind of ending, and what a send does when it cannot go through.
 */
#include "VantrelIPC/tests/LinkTestSupport.hpp"
#include "VantrelIPC/tests/ProtocolTestValues.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace IPCConnectionTests {

using namespace Concurrency;
using namespace LinkTesting;
using namespace NetworkTesting;
using VantrelIPC::IPCConnection;
using VantrelIPC::VantrelIPCError;
using Strings = std::vector<std::string>;
using Errors = std::vector<VantrelIPCError>;

// An IPC connection to a raw peer of the test, both ready.
using Wired = FrameTesting::Wired<IPCConnection, RawEnd>;

TEST(IPCConnection, FramesMergedAndSplitAcrossChunksArriveWholeAndInOrder) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        // Declared before the connection, so it is destroyed after it: the connection's callbacks
        // write into it.
        Recorder recorder;
        auto wired = co_await Wired::open(listening, folder / "l.sock", recorder);
        EXPECT_TRUE(wired.connection->ready());

        // Two whole frames and the start of a third in one chunk: a header announcing 5 bytes,
        // followed by 3 of them.
        co_await wired.peer->send(joined(frame("one"), frame("two"), header(5), bytes("thr")));
        co_await settle();
        EXPECT_EQ(recorder.messages, (Strings{"one", "two"}));
        // The unfinished frame waits with its header: 4 bytes and the 3 of "thr".
        EXPECT_EQ(wired.connection->bufferedByteCount(), 7u);

        // The rest of the body with half of the next header, then the other half.
        co_await wired.peer->send(joined(bytes("ee"), slice(header(4), 0, 2)));
        co_await settle();
        EXPECT_EQ(recorder.messages, (Strings{"one", "two", "three"}));
        // "three" is complete and gone from the buffer; what is left is half a header, too little
        // to read a length from.
        EXPECT_EQ(wired.connection->bufferedByteCount(), 2u);
        co_await wired.peer->send(joined(slice(header(4), 2, 4), bytes("four")));
        co_await settle();
        EXPECT_EQ(recorder.messages, (Strings{"one", "two", "three", "four"}));
        EXPECT_EQ(wired.connection->bufferedByteCount(), 0u);
        EXPECT_TRUE(recorder.closes.empty());
        wired.connection->close(VantrelIPCError::disconnected());
    });
}

// A length outside 1…8 MiB closes as soon as the header is in, before any body; 8 MiB itself is a frame.
TEST(IPCConnection, LengthsOutsideTheLimitAreRefusedBeforeAnyBody) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        // One value below the range, one just above 8 MiB (8 * 1024 * 1024 = 8'388'608), and the
        // largest a 32-bit header can hold, which would show a length read as signed or
        // overflowing when the header size is added.
        for (std::uint32_t length : {0u, 8'388'609u, 0xFFFFFFFFu}) {
            // A new recorder for each length, so that the one close expected below belongs to this
            // round.
            Recorder recorder;
            auto wired = co_await Wired::open(listening, folder / "l.sock", recorder);
            co_await wired.peer->send(header(length));
            co_await settle();
            EXPECT_EQ(recorder.closes, Errors{VantrelIPCError::messageTooLarge()}) << length;
            EXPECT_TRUE(recorder.messages.empty());
            EXPECT_EQ(wired.connection->bufferedByteCount(), 0u);
            EXPECT_TRUE(co_await wired.peer->ends());
        }

        Recorder recorder;
        auto wired = co_await Wired::open(listening, folder / "l.sock", recorder);
        co_await wired.peer->send(header(8'388'608));
        co_await settle();
        EXPECT_TRUE(recorder.closes.empty());
        // An accepted header stays in the buffer until its body has come.
        EXPECT_EQ(wired.connection->bufferedByteCount(), 4u);
        co_await wired.peer->send(joined(Data(8'388'608, 'x'), header(3)));
        co_await settle();
        // Ends the test here if the message is missing, since the next line indexes into the list.
        // The ordinary gtest ASSERT macros use a plain return, which a coroutine does not allow.
        CO_ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0].size(), 8'388'608u);
        // These 4 bytes are the header that followed the large body, no longer the one counted
        // before.
        EXPECT_EQ(wired.connection->bufferedByteCount(), 4u);
        EXPECT_TRUE(recorder.closes.empty());
        wired.connection->close(VantrelIPCError::disconnected());
    });
}

TEST(IPCConnection, TheEndOfTheStreamComesAfterTheFramesBeforeIt) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        Recorder recorder;
        auto wired = co_await Wired::open(listening, folder / "l.sock", recorder);
        // "last" is whole, but the next frame announces 9 bytes and brings 3 before the stream
        // ends. The cut frame is dropped without being delivered, and the ending is reported as a
        // plain disconnect.
        co_await wired.peer->send(joined(frame("last"), header(9), bytes("cut")));
        co_await wired.peer->finish();
        co_await settle();
        EXPECT_EQ(recorder.messages, Strings{"last"});
        EXPECT_EQ(recorder.closes, Errors{VantrelIPCError::disconnected()});
        EXPECT_EQ(wired.connection->bufferedByteCount(), 0u);

        // Never ready: nobody listens.
        Recorder unheard;
        auto nobody = IPCConnection::make(
            NWConnection::make(NWEndpoint::unix(folder / "none.sock"), NWParameters::tcp()));
        // Attached before start(), so that an early failure cannot go unrecorded.
        unheard.attach(*nobody);
        nobody->start();
        co_await settle();
        // A connection that never became ready reports unavailable; one that was ready reports
        // disconnected, as above.
        EXPECT_EQ(unheard.closes, Errors{VantrelIPCError::unavailable()});
        EXPECT_FALSE(nobody->ready());
    });
}

TEST(IPCConnection, ClosesOnceAndNothingReachesTheOwnerAfterwards) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        Recorder recorder;
        auto wired = co_await Wired::open(listening, folder / "l.sock", recorder);
        // A message handler that closes stops the frames still buffered.
        auto connection = wired.connection;
        // The handlers hold the connection that holds them; the cycle ends when closing clears
        // both, which is checked below.
        connection->onMessage = [&recorder, connection](Data body) {
            recorder.messages.push_back(body.toString());
            connection->close(VantrelIPCError::invalidMessage());
            // The second close carries another error, so the recorded one shows that the first
            // call decides.
            connection->close(VantrelIPCError::timedOut());
        };
        // Both callbacks are gone by the time the close is reported.
        connection->onClose = [&recorder, connection](VantrelIPCError error) {
            EXPECT_FALSE(connection->onMessage);
            EXPECT_FALSE(connection->onClose);
            recorder.closes.push_back(error);
        };
        // All three frames go in one send, so that "b" and "c" can already be buffered when the
        // handler for "a" closes.
        co_await wired.peer->send(joined(frame("a"), frame("b"), frame("c")));
        co_await settle();
        EXPECT_EQ(recorder.messages, Strings{"a"});
        EXPECT_EQ(recorder.closes, Errors{VantrelIPCError::invalidMessage()});
        EXPECT_FALSE(connection->onMessage);
        EXPECT_FALSE(connection->onClose);
        EXPECT_TRUE(co_await wired.peer->ends());
        try {
            // Sending after the close throws at once, and with disconnected, not with the
            // invalidMessage the connection was closed with.
            connection->send(VantrelIPC::IPCRequest{});
            ADD_FAILURE() << "sent on a closed connection";
        } catch (const VantrelIPCError& error) {
            EXPECT_EQ(error, VantrelIPCError::disconnected());
        }

        // Dropping an open connection cancels it without a report.
        Recorder dropped;
        auto other = co_await Wired::open(listening, folder / "l.sock", dropped);
        other.connection.reset();
        EXPECT_TRUE(co_await other.peer->ends());
        EXPECT_TRUE(dropped.closes.empty());
    });
}

TEST(IPCConnection, SendsWholeFramesAndRefusesWhatCannotGo) {
    using namespace ProtocolTestValues;
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        Recorder recorder;
        auto wired = co_await Wired::open(listening, folder / "l.sock", recorder);

        VantrelIPC::IPCRequest request{3, session, VantrelIPC::IPCCommand::commitLayout(target())};
        wired.connection->send(request);
        EXPECT_EQ(co_await wired.peer->nextRequest(), request);

        // Too large to frame: refused, and the connection stays.
        auto restore = layoutRestore();
        // The snapshot alone fills the 8 MiB, so the JSON around it pushes the body over the
        // limit.
        restore.layoutSnapshot = std::string(8'388'608, 'a');
        try {
            wired.connection->send(
                VantrelIPC::IPCRequest{3, session, VantrelIPC::IPCCommand::applyLayout(restore)});
            ADD_FAILURE() << "an oversized message was sent";
        } catch (const VantrelIPCError& error) {
            EXPECT_EQ(error, VantrelIPCError::messageTooLarge());
        }
        EXPECT_FALSE(wired.connection->isClosed());
        // The same request again: had any byte of the refused frame gone out, the peer would lose
        // its place in the stream and not read this one back equal.
        wired.connection->send(request);
        EXPECT_EQ(co_await wired.peer->nextRequest(), request);

        // A send whose completion fails closes the connection afterwards.
        wired.transport->failNextSendCompletion(NWError::posix(EPIPE));
        wired.connection->send(request);
        // The send itself does not throw and nothing is closed yet; the failure arrives with the
        // completion, which settle() lets through.
        EXPECT_TRUE(recorder.closes.empty());
        co_await settle();
        EXPECT_EQ(recorder.closes, Errors{VantrelIPCError::disconnected()});
    });
}

// The peer cancels without having sent anything, where the end-of-stream test finishes its sending
// side after data; the owner is told the same error either way.
TEST(IPCConnection, APeerGoingAwayAfterReadyIsDisconnected) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "l.sock");
        Recorder recorder;
        auto wired = co_await Wired::open(listening, folder / "l.sock", recorder);
        wired.peer->cancel();
        co_await settle();
        EXPECT_EQ(recorder.closes, Errors{VantrelIPCError::disconnected()});
    });
}

} // namespace IPCConnectionTests
