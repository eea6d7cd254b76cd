/*
 * Drives a CLIConnection over a Unix domain socket and checks its framing, its size limit and the
 * ways it closes. A message travels as a four-byte length followed by that many bytes of body. A
 * raw peer writes or reads bytes at the far end, while a recorder attached to the connection
 * collects delivered messages and close errors. Delivery is asynchronous, so tests wait in
 * settle() after the peer has sent and before they look at the recorder.
 */
#include "VantrelCLI/Connection/CLIConnection.hpp"
#include "VantrelCLI/Reply/CLIOperationRecord.hpp"
#include "VantrelCLI/tests/CLIStateFixtures.hpp"
#include "VantrelCLI/tests/FrameTestSupport.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace CLIConnectionTests {

using namespace Concurrency;
using namespace FrameTesting;
using NetworkTesting::ListeningSocket;
using VantrelCLI::CLIConnection;
using VantrelCLI::CLIError;
using VantrelCLI::CLITransport;
using Strings = std::vector<std::string>;
using Errors = std::vector<CLIError>;
using Recorded = Recorder<CLIConnection>;
using Connected = Wired<CLIConnection>;

// Frames cut anywhere arrive whole and in order: two in one chunk, a body over several chunks, a length
// prefix split 2 + 2; a frame of exactly 8 MiB is one message.
TEST(CLIConnection, FramesCutAnywhereArriveWholeAndInOrder) {
    // Declared outside the coroutine, which captures it by reference, so the folder outlives
    // everything that uses the socket path.
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "c.sock");
        // Declared before the connection, so it is destroyed after it.
        Recorded recorder;
        auto wired = co_await Connected::open(listening, folder / "c.sock", recorder);
        // The chunk ends with the first two bytes of a third frame's length, which have to be kept
        // until the other two arrive.
        co_await wired.peer->send(joined(frame("{\"a\":1}"), frame("[2]"), slice(header(6), 0, 2)));
        co_await settle();
        EXPECT_EQ(recorder.messages, (Strings{"{\"a\":1}", "[2]"}));
        // Completes the length 6 and brings two body bytes. After "ir" four of six are in, so the
        // count stays at 2 until "d!" completes the message.
        co_await wired.peer->send(joined(slice(header(6), 2, 4), bytes("th")));
        co_await wired.peer->send(bytes("ir"));
        co_await settle();
        EXPECT_EQ(recorder.messages.size(), 2u);
        co_await wired.peer->send(bytes("d!"));
        co_await settle();
        EXPECT_EQ(recorder.messages.back(), "third!");

        // 8 * 1024 * 1024 is 8'388'608, the largest length accepted.
        co_await wired.peer->send(joined(header(8'388'608), Data(8'388'608, 'x')));
        co_await settle();
        // The usual ASSERT macros contain a plain return, which a coroutine may not use.
        CO_ASSERT_EQ(recorder.messages.size(), 4u);
        EXPECT_EQ(recorder.messages.back().size(), 8'388'608u);
        // Nothing of the large body may stay buffered once it has been delivered.
        EXPECT_EQ(wired.connection->bufferedByteCount(), 0u);
        EXPECT_TRUE(recorder.closes.empty());
        wired.connection->close(CLITransport::disconnected());
    });
}

// A length of 0 or above 8 MiB closes the connection as soon as its four bytes are in, holding nothing; the
// end of the stream after a frame delivers the frame first; nobody listening is "app_not_running".
TEST(CLIConnection, BadLengthsAndEndsCloseWithTheirErrors) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "c.sock");
        const auto tooLarge = CLIError("invalid_request", "The CLI message exceeds 8 MiB.");
        // Zero and one byte above the limit end in the same error. Only the header is sent, so a
        // connection waiting for a body would never close and would fail here.
        for (std::uint32_t length : {0u, 8'388'609u}) {
            Recorded recorder;
            auto wired = co_await Connected::open(listening, folder / "c.sock", recorder);
            co_await wired.peer->send(header(length));
            co_await settle();
            EXPECT_EQ(recorder.closes, Errors{tooLarge}) << length;
            EXPECT_EQ(wired.connection->bufferedByteCount(), 0u);
            EXPECT_TRUE(co_await wired.peer->ends());
        }

        Recorded ended;
        auto wired = co_await Connected::open(listening, folder / "c.sock", ended);
        // The second frame announces 10 bytes but only 5 follow. The fragment is never delivered,
        // and the end is reported as an ordinary disconnect.
        co_await wired.peer->send(joined(frame("{}"), header(10), bytes("{\"cut")));
        co_await wired.peer->finish();
        co_await settle();
        EXPECT_EQ(ended.messages, Strings{"{}"});
        EXPECT_EQ(ended.closes, Errors{CLIError("disconnected", "The CLI connection closed.")});

        Recorded unheard;
        auto nobody = CLIConnection::make(
            NWConnection::make(NWEndpoint::unix(folder / "none.sock"), NWParameters::tcp()));
        // The recorder is attached before start() so that a failure to connect cannot be reported
        // before anyone listens.
        unheard.attach(*nobody);
        nobody->start();
        co_await settle();
        EXPECT_EQ(unheard.closes,
                  Errors{CLIError("app_not_running",
                                  "Vantrel is not running or its CLI listener is unavailable.")});
    });
}

// Bodies go out with sorted keys, compact, dates in ISO 8601; exactly 8 MiB is sent, a byte more is refused
// and leaves the connection usable; a closed connection refuses with "disconnected".
TEST(CLIConnection, SendsTheProtocolsJSONWithinTheLimit) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "c.sock");
        Recorded recorder;
        auto wired = co_await Connected::open(listening, folder / "c.sock", recorder);
        VantrelCLI::CLIOperationRecord record;
        record.id = *Foundation::UUID::fromString("00000000-0000-0000-0000-00000000000A");
        // 86400 seconds is exactly one day after the epoch, hence 1970-01-02 at midnight below.
        // The status was never set here and goes out as "queued".
        record.startedAt = Foundation::Date::fromTimeIntervalSince1970(86400);
        wired.connection->send(record);
        EXPECT_EQ(
            co_await wired.peer->nextFrame(),
            R"({"id":"00000000-0000-0000-0000-00000000000A","startedAt":"1970-01-02T00:00:00Z","status":"queued"})");

        // A JSON text of 2 + n bytes.
        auto textOf = [](std::size_t bytes) { return std::string(bytes - 2, 'y'); };
        // The quotes of a JSON string add two bytes, so textOf(n) encodes to exactly n. The limit
        // applies to this body and leaves out the four length bytes.
        wired.connection->send(textOf(8'388'608));
        auto largest = co_await wired.peer->nextFrame();
        // A missing frame counts as size 0, so the check fails instead of reading an empty
        // optional.
        EXPECT_EQ(largest ? largest->size() : 0, 8'388'608u);
        // The refusal is thrown from send() itself and does not go through the close callback.
        auto refusal = VantrelCLITest::thrownError([&] { wired.connection->send(textOf(8'388'609)); });
        EXPECT_EQ(refusal, CLIError("invalid_request", "The CLI message exceeds 8 MiB."));
        EXPECT_FALSE(wired.connection->isClosed());

        wired.connection->close(CLITransport::timeout());
        // No settle() is needed: close() reports its error before it returns.
        EXPECT_EQ(recorder.closes, Errors{CLITransport::timeout()});
        // Later sends report "disconnected", not the timeout the connection was closed with.
        EXPECT_EQ(VantrelCLITest::thrownError([&] { wired.connection->send(record); }),
                  CLIError("disconnected", "The CLI connection closed."));
        EXPECT_TRUE(co_await wired.peer->ends());
    });
}

// The ready callback comes once, before anything is delivered, and may close the connection before anything
// was sent: then the peer sees only the end.
TEST(CLIConnection, ReadyIsReportedOnceAndMayRefuseThePeer) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(folder / "c.sock");
        // Built by hand instead of through Connected::open, so that onReady can be set before
        // start().
        auto connection =
            CLIConnection::make(NWConnection::make(NWEndpoint::unix(folder / "c.sock"), NWParameters::tcp()));
        Recorded recorder;
        recorder.attach(*connection);
        int readies = 0;
        // The callback is stored in the connection, so capturing a shared pointer to it would form
        // a cycle and could keep it alive.
        connection->onReady = [&, weak = std::weak_ptr<CLIConnection>(connection)] {
            ++readies;
            // The peer's user ID has to be known by now, so that a callback can decide on it
            // whether to refuse.
            EXPECT_TRUE(weak.lock()->connection()->peerUserID().has_value());
            weak.lock()->close(CLITransport::invalidSocketPath());
        };
        // Framed in advance, so the later sendFrame() shows that finished bytes are refused after
        // closing as well.
        auto frameToSend = CLIConnection::frame(std::string("never"));
        connection->start();
        auto peer = RawEnd(co_await listening.next());
        co_await settle();
        EXPECT_EQ(readies, 1);
        EXPECT_EQ(recorder.closes, Errors{CLITransport::invalidSocketPath()});
        // The callback is dropped after use, which also releases what it captured.
        EXPECT_FALSE(connection->onReady);
        EXPECT_EQ(VantrelCLITest::thrownError([&] { connection->sendFrame(frameToSend); }),
                  CLITransport::disconnected());
        EXPECT_TRUE(co_await peer.ends());
    });
}

} // namespace CLIConnectionTests
