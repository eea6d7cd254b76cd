/*
 * Exercises the client over a Unix socket, first against a server backed by a scripted service and
 * then mostly against a companion whose every frame the test sends by hand. In the hand-played
 * tests the listener opens first, requests start as tasks, and the test accepts the connection and
 * reads the frames before it answers, stays silent, cancels or closes. Outcomes come back as short
 * strings such as "ok" or "timedOut", so a success and an error are compared the same way. Log
 * counters are created ahead of the action they measure, because they report only what was added.
 */
#include "VantrelIPC/tests/LinkWorld.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace VantrelClientTests {

using namespace Concurrency;
using namespace LinkTesting;
using namespace ProtocolTestValues;
using NetworkTesting::ListeningSocket;
using VantrelIPC::IPCReply;
using VantrelIPC::IPCResponse;
using VantrelIPC::VantrelClient;
namespace fs = std::filesystem;

namespace {
// A companion played by the test: it reads the client's frames and answers by hand.
struct RawCompanion {
    ListeningSocket listening;
    std::string path;

    // The socket is listening by the time this returns, so a client given `path` afterwards finds
    // someone there.
    static Task<RawCompanion> open(const SocketFolder& folder) {
        RawCompanion companion;
        companion.path = folder / "raw.sock";
        companion.listening = co_await ListeningSocket::open(companion.path);
        co_return companion;
    }
    // Takes one connection per call. A test whose client reconnects calls it again on the same
    // listener.
    Task<RawEnd> accept() { co_return RawEnd(co_await listening.next()); }
};

// Copies the request's id, which is what pairs a reply with its caller. Version 3 is the one the
// client accepts; a test passes another number to provoke a mismatch.
IPCResponse answer(const VantrelIPC::IPCRequest& request, IPCReply reply, std::int64_t version = 3) {
    return IPCResponse{version, request.id, std::move(reply)};
}
} // namespace

TEST(VantrelClient, EveryOperationIsOneExchangeWithTheServer) {
    SocketFolder folder;
    // Brace lists live outside the coroutine (the compiler trips on them in a coroutine frame).
    std::vector<VantrelIPC::VantrelWindowIdentity> windows = {identity(), identity(17)};
    // In call order. The empty window set gives "captureLayoutState 0", the two identities give
    // "acceptLayoutWindows 2", and the last entry is the second capture, the one without text.
    std::vector<std::string> expectedCalls = {
        "captureLayoutState 0",        "captureLayout", "begin " + session.uuidString(), "isLayoutReady",
        "acceptLayoutWindows 2",       "applyLayout",   "applyFloatingStates",           "commitLayout",
        "end " + session.uuidString(), "captureLayout"};
    TestRuntime::run([&]() -> Task<void> {
        LinkWorld world(folder);
        LoggedLines noText("result:layout hasSnapshot:false bytes:0", "IPC request completed");
        LoggedLines completed("IPC request completed request:");
        co_await world.server->start();
        auto client = world.client();
        // Making a client opens nothing; the first request does that.
        EXPECT_FALSE(client->isConnected());

        EXPECT_EQ(co_await client->captureLayoutState({}), layoutState());
        EXPECT_TRUE(client->isConnected());
        EXPECT_EQ(co_await client->captureLayout(layoutCapture()), std::optional<std::string>("layout text"));
        co_await client->beginLayoutRestore(session);
        EXPECT_TRUE(co_await client->isLayoutReady(target()));
        co_await client->acceptLayoutWindows(target(), windows);
        co_await client->applyLayout(layoutRestore());
        co_await client->applyFloatingStates(floatingRestore());
        co_await client->commitLayout(target());
        co_await client->endLayoutRestore(session);
        // From here the service has no layout to give. That must arrive as an empty optional in a
        // successful reply, not as an error.
        world.service->layoutText = std::nullopt;
        EXPECT_EQ(co_await client->captureLayout(layoutCapture()), std::nullopt);

        EXPECT_EQ(world.service->calls, expectedCalls);
        EXPECT_EQ(world.server->peerCount(), 1u); // one connection for all of them
        // The session begun above has ended, so the server must not still name an owner.
        EXPECT_FALSE(world.server->restoreOwner());
        EXPECT_EQ(noText.added(), 1);
        // One line for each of the ten calls above, the capture without text included.
        EXPECT_EQ(completed.added(), 10);
        co_await world.finish();
    });
}

// Two requests share one connection and are answered in reverse. A client that paired replies by
// arrival would hand the layout to the caller waiting for a boolean.
TEST(VantrelClient, RepliesOutOfOrderReachTheirOwnCallers) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto companion = co_await RawCompanion::open(folder);
        auto client = VantrelClient::make(companion.path, seconds(30));
        auto first = spawn(MainActor::shared(),
                           [client]() -> Task<bool> { co_return co_await client->isLayoutReady(target()); });
        auto second = spawn(MainActor::shared(), [client]() -> Task<std::optional<std::string>> {
            co_return co_await client->captureLayout(layoutCapture());
        });
        auto peer = co_await companion.accept();
        // Frames arrive in the order the tasks were spawned, so `a` belongs to `first`. The check
        // on the command's name below guards that assumption.
        auto a = co_await peer.nextRequest();
        auto b = co_await peer.nextRequest();
        EXPECT_EQ(a.command.caseKey(), "isLayoutReady");
        co_await peer.sendMessage(answer(b, IPCReply::layout(std::string("second"))));
        co_await peer.sendMessage(answer(a, IPCReply::boolean(false)));
        EXPECT_EQ(co_await second.value(), std::optional<std::string>("second"));
        EXPECT_FALSE(co_await first.value());
        EXPECT_TRUE(client->isConnected());

        // A refusal is thrown and a reply of the wrong kind is refused; neither ends the connection.
        auto refused = started([client] { return client->beginLayoutRestore(session); });
        auto wrongKind = started([client] { return client->commitLayout(target()); });
        auto c = co_await peer.nextRequest();
        auto d = co_await peer.nextRequest();
        co_await peer.sendMessage(
            answer(c, IPCReply::failure(VantrelIPC::VantrelIPCError::restoreInProgress())));
        // The id matches, but commitLayout expects a plain success and gets a boolean. Only that
        // caller fails, and the connection stays up.
        co_await peer.sendMessage(answer(d, IPCReply::boolean(true)));
        EXPECT_EQ(co_await refused.value(), "restoreInProgress");
        EXPECT_EQ(co_await wrongKind.value(), "invalidMessage");
        EXPECT_TRUE(client->isConnected());
        client->close();
        EXPECT_TRUE(co_await peer.ends());
    });
}

// Each of these ends the connection and every request on it.
TEST(VantrelClient, RepliesThatCannotBeTrustedFailEveryPendingRequest) {
    SocketFolder folder;
    // `reply` builds the raw bytes to send from the first of two pending requests. `error` is what
    // both requests must report; "disconnected" also tells the loop to end the companion's side
    // after sending.
    struct Case {
        const char* name;
        std::function<Data(const VantrelIPC::IPCRequest&)> reply;
        std::string error;
    };
    std::vector<Case> cases = {
        {"a reply to nobody",
         [](const auto&) {
             // The version and the shape are right, but the id belongs to neither pending request.
             return frameOf(IPCResponse{3, Foundation::UUID(), IPCReply::success()});
         },
         "invalidMessage"},
        {"another version",
         [](const auto& request) { return frameOf(answer(request, IPCReply::success(), 4)); },
         "incompatibleVersion"},
        {"version 2", [](const auto& request) { return frameOf(answer(request, IPCReply::success(), 2)); },
         "incompatibleVersion"},
        {"not JSON", [](const auto&) { return frame("{\"version\":3,"); }, "invalidMessage"},
        {"not an object", [](const auto&) { return frame("[3]"); }, "invalidMessage"},
        {"8 MiB of [", [](const auto&) { return frame(std::string(8'388'608, '[')); }, "invalidMessage"},
        {"an unknown failure text",
         [](const auto& request) {
             // Well-formed JSON with a matching id, where only the failure's text is unknown. Even
             // so it ends the connection, unlike a failure the client can decode.
             return frame(R"({"version":3,"id":")" + request.id.uuidString() +
                          R"(","reply":{"failure":{"_0":"gone"}}})");
         },
         "invalidMessage"},
        {"a length of 0", [](const auto&) { return header(0); }, "messageTooLarge"},
        {"a truncated frame, then the end", [](const auto&) { return joined(header(100), bytes("{\"ver")); },
         "disconnected"},
    };
    TestRuntime::run([&]() -> Task<void> {
        LoggedLines unmatched("IPC response has no pending request request:");
        LoggedLines versions("IPC response version mismatch request:");
        LoggedLines undecodable(R"(IPC response decoding failed error:decode failure: keys: ["reply"])");
        auto companion = co_await RawCompanion::open(folder);
        auto client = VantrelClient::make(companion.path, seconds(30));
        // One client serves all the cases. Each case ends its connection, so the next case's
        // requests open a new one and the companion has to accept again.
        for (const auto& c : cases) {
            auto first = started([client] { return client->commitLayout(target()); });
            auto second = started([client] { return client->isLayoutReady(target()); });
            auto peer = co_await companion.accept();
            auto request = co_await peer.nextRequest();
            // Reading the second request as well proves that both are on the connection before the
            // reply goes out.
            co_await peer.nextRequest();
            co_await peer.send(c.reply(request));
            if (c.error == "disconnected") {
                // Without this the client would go on waiting for the rest of the frame.
                co_await peer.finish();
            }
            EXPECT_EQ(co_await first.value(), c.error) << c.name;
            EXPECT_EQ(co_await second.value(), c.error) << c.name;
            EXPECT_FALSE(client->isConnected()) << c.name;
            EXPECT_TRUE(co_await peer.ends()) << c.name;
        }
        EXPECT_EQ(unmatched.added(), 1);
        // The version 4 and version 2 cases.
        EXPECT_EQ(versions.added(), 2);
        EXPECT_EQ(undecodable.added(), 1);
    });
}

// The first request starts at 0 s and the second at 10 s, each with a 30 s limit. When the first
// runs out at 30 s the connection closes, and the second fails with it instead of at 40 s.
TEST(VantrelClient, ATimeoutFailsEveryRequestPendingAtThatMoment) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        LoggedLines timedOutLines("IPC request timed out request:");
        auto companion = co_await RawCompanion::open(folder);
        auto client = VantrelClient::make(companion.path, seconds(30));
        auto start = ContinuousClock::now();
        auto first = started([client] { return client->commitLayout(target()); });
        auto silent = co_await companion.accept();
        co_await Concurrency::sleep(seconds(10));
        Instant secondFailed;
        auto second = spawn(MainActor::shared(), [client, &secondFailed]() -> Task<std::string> {
            auto result = co_await outcomeOf(client->isLayoutReady(target()));
            // Noted inside the task, at the moment of failure. Reading the clock after awaiting
            // both tasks would not show when this one ended. The variable is captured by
            // reference, so the task must be awaited before it goes out of scope.
            secondFailed = ContinuousClock::now();
            co_return result;
        });
        EXPECT_EQ(co_await first.value(), "timedOut");
        // An exact comparison, so it depends on the test runtime's time and not on wall time.
        EXPECT_EQ(ContinuousClock::now() - start, seconds(30));
        EXPECT_EQ(co_await second.value(), "timedOut");
        EXPECT_EQ(secondFailed - start,
                  seconds(30)); // at the first one's deadline, not 30 s after its own start
        // Both unanswered requests were sent and are still waiting to be read; they have to be
        // taken before the end of the stream can be seen.
        co_await silent.nextRequest();
        co_await silent.nextRequest();
        EXPECT_TRUE(co_await silent.ends());

        // The next request connects afresh.
        auto third = started([client] { return client->commitLayout(target()); });
        auto peer = co_await companion.accept();
        auto request = co_await peer.nextRequest();
        co_await peer.sendMessage(answer(request, IPCReply::success()));
        EXPECT_EQ(co_await third.value(), "ok");
        EXPECT_EQ(timedOutLines.added(), 1); // the first; the close ends the second one's timer
        client->close();
    });
}

TEST(VantrelClient, CancellingOneOfTwoRequestsEndsTheConnection) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto companion = co_await RawCompanion::open(folder);
        auto client = VantrelClient::make(companion.path, seconds(30));
        auto cancelled = started([client] { return client->applyLayout(layoutRestore()); });
        auto other = started([client] { return client->commitLayout(target()); });
        auto peer = co_await companion.accept();
        // Both requests must have been sent before the cancel, otherwise this would not show what
        // happens to a neighbour on a shared connection.
        co_await peer.nextRequest();
        co_await peer.nextRequest();
        cancelled.cancel();
        // The two callers learn different things: the cancelled one sees its own cancellation, the
        // other only that the connection went away.
        EXPECT_EQ(co_await cancelled.value(), "cancelled");
        EXPECT_EQ(co_await other.value(), "disconnected");
        EXPECT_FALSE(client->isConnected());
        EXPECT_TRUE(co_await peer.ends());

        // From a task already cancelled: nothing is sent and nothing is logged.
        LoggedLines startedLines("VantrelIPC-Client request started");
        auto early = spawn(MainActor::shared(), [client]() -> Task<std::string> {
            co_await Concurrency::sleep(seconds(1));
            co_return "slept";
        });
        early.cancel();
        auto never = spawn(MainActor::shared(), SpawnOptions{.inheritCancellation = true},
                           [client]() -> Task<std::string> {
                               co_return co_await outcomeOf(client->commitLayout(target()));
                           });
        // Nothing is awaited between the spawn and this cancel, so the body finds itself cancelled
        // when it first runs. An await in between could let the request start and break the count
        // of zero below.
        never.cancel();
        EXPECT_EQ(co_await never.value(), "cancelled");
        EXPECT_FALSE(client->isConnected());
        EXPECT_EQ(startedLines.added(), 0);
    });
}

TEST(VantrelClient, NobodyListeningIsUnavailableAndCloseFailsEveryPendingRequest) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto nobody = VantrelClient::make(folder / "none.sock", seconds(30));
        auto unheard = started([nobody] { return nobody->commitLayout(target()); });
        // Gives the spawned request its turn. Without it the next check would run before the
        // request had made a connection.
        co_await Concurrency::yield();
        EXPECT_TRUE(nobody->isConnected()); // the request made its connection and did not wait for ready
        EXPECT_EQ(co_await unheard.value(), "unavailable");
        EXPECT_FALSE(nobody->isConnected());
        nobody->close(); // nothing to close

        LoggedLines closedLines("IPC connection closed result:disconnected pendingRequests:3");
        auto companion = co_await RawCompanion::open(folder);
        auto client = VantrelClient::make(companion.path, seconds(30));
        std::vector<TaskHandle<std::string>> pending;
        for (int i = 0; i < 3; ++i) {
            pending.push_back(started([client] { return client->commitLayout(target()); }));
        }
        auto peer = co_await companion.accept();
        // All three must be read before the close, since the expected log line names three pending
        // requests.
        for (int i = 0; i < 3; ++i) {
            co_await peer.nextRequest();
        }
        client->close();
        for (auto& request : pending) {
            EXPECT_EQ(co_await request.value(), "disconnected");
        }
        // One line for the connection with the number of pending requests in it, not one line per
        // request.
        EXPECT_EQ(closedLines.added(), 1);
        EXPECT_TRUE(co_await peer.ends());
    });
}

// The folder of the socket must be the user's alone, and the socket the user's, before anything is sent.
TEST(VantrelClient, ASocketFolderThatIsNotPrivateIsRefusedBeforeAnythingIsSent) {
    SocketFolder folder;
    // `prepare` lays out the files under the root and returns the path the client will use.
    // `anotherUser` makes the client expect a different owner.
    struct Case {
        const char* name;
        std::function<std::string(const std::string& root)> prepare; // gives the socket path
        std::string error;
        bool anotherUser = false;
    };
    // Makes the folder and returns the socket path inside it, but opens no socket; the loop below
    // does that. The mode is set in a second step because the one given at creation is cut down by
    // the umask.
    auto withListener = [](const std::string& root, const std::string& name, fs::perms perms) {
        fs::create_directory(root + "/" + name);
        fs::permissions(root + "/" + name, perms);
        return root + "/" + name + "/layout.sock";
    };
    std::vector<Case> cases = {
        {"a missing folder", [](const std::string& root) { return root + "/missing/layout.sock"; },
         "unavailable"},
        {"a folder open to others",
         [&](const std::string& root) { return withListener(root, "open", fs::perms(0755)); },
         "invalidSocketPath"},
        {"a folder of another user",
         [&](const std::string& root) { return withListener(root, "theirs", fs::perms(0700)); },
         "invalidSocketPath", true},
        {"a folder that is a link",
         [&](const std::string& root) {
             // The folder behind the link is private and would pass by itself, so the refusal can
             // only come from the link.
             withListener(root, "real", fs::perms(0700));
             fs::create_directory_symlink(root + "/real", root + "/link");
             return root + "/link/layout.sock";
         },
         "invalidSocketPath"},
        {"a folder that is a file",
         [](const std::string& root) {
             std::ofstream(root + "/file") << "x";
             return root + "/file/layout.sock";
         },
         "invalidSocketPath"},
        {"a file where the socket goes",
         [&](const std::string& root) {
             // The folder passes every check here; the path fails because a regular file stands
             // where a socket should be.
             auto path = withListener(root, "plain", fs::perms(0700));
             std::ofstream(path) << "x";
             return path;
         },
         "invalidSocketPath"},
    };
    TestRuntime::run([&]() -> Task<void> {
        LoggedLines refusals("IPC socket path refused request:");
        LoggedLines openFolder("reason:the socket folder is open to group or others");
        for (const auto& c : cases) {
            auto path = c.prepare(folder.path());
            // Whoever listens there hears nothing.
            std::optional<ListeningSocket> listening;
            // Following links, this holds for the open folder, the other user's folder and the
            // linked one. In the remaining three cases there is no folder to listen in, or a file
            // already has the name.
            if (fs::is_directory(fs::path(path).parent_path()) && !fs::exists(path)) {
                listening.emplace(co_await ListeningSocket::open(path));
            }
            auto client = VantrelClient::make(path, seconds(30));
            if (c.anotherUser) {
                // A test cannot hand a folder to another user without privileges, so the expected
                // owner moves instead: one above the current user id matches no folder made here.
                client->setTrustedOwnerForTesting(::geteuid() + 1);
            }
            EXPECT_EQ(co_await outcomeOf(client->beginLayoutRestore(session)), c.error) << c.name;
            EXPECT_FALSE(client->isConnected()) << c.name;
            // Lets any connection still under way arrive, so that the check below cannot pass
            // merely by being early.
            co_await settle();
            if (listening) {
                // This wait would finish if a connection had come in, so a task still unfinished
                // after settling means nobody connected. It refers to `listening`, which lives
                // only for this round of the loop, and is therefore cancelled before the round
                // ends.
                auto accepted = spawn(MainActor::shared(), [&listening]() -> Task<bool> {
                    co_await listening->next();
                    co_return true;
                });
                co_await settle();
                EXPECT_FALSE(accepted.isFinished()) << c.name << ": a connection was made";
                accepted.cancel();
                listening->listener->cancel();
            }
        }
        // Six cases, less the missing folder.
        EXPECT_EQ(refusals.added(), 5);
        EXPECT_EQ(openFolder.added(), 1);
    });
}

// A request that cannot be written fails, and the connection with every other request on it closes.
TEST(VantrelClient, ARequestThatCannotBeWrittenEndsTheConnection) {
    SocketFolder folder;
    auto unwritable = layoutRestore();
    // JSON has no way to write infinity, so encoding this request fails.
    unwritable.windows[0].targetFrame.origin.x = std::numeric_limits<double>::infinity();
    auto oversized = layoutRestore();
    // The text alone is 8 MiB (8 × 1024 × 1024 bytes). With the fields around it the message goes
    // over that size, while a body of exactly 8 MiB still gets past the length check when the
    // client receives it.
    oversized.layoutSnapshot = std::string(8'388'608, 's');
    TestRuntime::run([&]() -> Task<void> {
        LoggedLines sendFailures("IPC request send failed request:");
        auto companion = co_await RawCompanion::open(folder);
        auto client = VantrelClient::make(companion.path, seconds(30));
        for (const auto& [restore, error] :
             {std::pair{unwritable, "invalidMessage"}, std::pair{oversized, "messageTooLarge"}}) {
            // An innocent request that opens the connection and is waiting on it when the bad one
            // is tried.
            auto waiting = started([client] { return client->commitLayout(target()); });
            auto peer = co_await companion.accept();
            co_await peer.nextRequest();
            EXPECT_EQ(co_await outcomeOf(client->applyLayout(restore)), error);
            // The waiting request reports the cause of the failed write, not a bare
            // "disconnected".
            EXPECT_EQ(co_await waiting.value(), error);
            EXPECT_FALSE(client->isConnected());
            EXPECT_TRUE(co_await peer.ends()); // the bad request never left
        }
        // One for each bad request. The two waiting requests that fell with them add none.
        EXPECT_EQ(sendFailures.added(), 2);
    });
}

} // namespace VantrelClientTests
