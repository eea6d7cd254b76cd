/*
 * Tests the socket client against a server played by hand, and then the command-line program
 * against a full server over a scripted environment. In the hand-played tests the client's call
 * runs as its own task or stream while the test accepts the connection, reads the request frame,
 * answers or stays silent, and then checks how the call ended. The outcome is awaited after the
 * server's part, since the client waits for it. Time is virtual, so timeouts and sleeps can be
 * long and still be compared exactly.
 */
#include "VantrelCLI/Transport/VantrelCLIClient.hpp"
#include "VantrelCLI/tests/CommandSocketTestSupport.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace VantrelCLIClientTests {

using namespace CommandSocketTesting;
using namespace FrameTesting;
using Concurrency::ContinuousClock;
using Concurrency::MainActor;
using Concurrency::TestRuntime;
using NetworkTesting::ListeningSocket;
using ServiceTesting::request;
using VantrelCLI::CLIError;
using VantrelCLI::CLIOperation;
using VantrelCLI::VantrelCLIClient;
namespace fs = std::filesystem;

// How a send ended: the reply's error code or "reply", the code of a thrown `CLIError`, or "unreadable" for
// any other failure.
Task<std::string> outcomeOf(CLIRequest request, std::string path, double timeout = 30) {
    // A code from an error reply and a code thrown by the client come back alike, so a case that
    // expects "busy" does not tell which way it came. Request and path are taken by value, so they
    // live in the coroutine while it is suspended.
    try {
        auto reply = co_await VantrelCLIClient::make()->send(std::move(request), std::move(path), timeout);
        co_return reply.error ? reply.error->code() : "reply";
    } catch (const CLIError& error) {
        co_return error.code();
    } catch (const std::exception&) {
        co_return "unreadable";
    }
}

// A reply to `request` as a server would write it, edited by `edit`.
std::string replyTo(const CLIRequest& request, const std::function<void(CLIResponse&)>& edit = nullptr) {
    CLIResponse reply;
    reply.requestId = request.id;
    // Runs after the id is copied, so an edit can replace any field, the id included.
    if (edit) {
        edit(reply);
    }
    return VantrelCLI::CLIJSON::encoder(false).encodeToString(reply);
}

// A reply `levels` deep: an extra member holds the arrays below the reply object.
std::string nestedReply(const CLIRequest& request, std::size_t levels) {
    // The closing brace is taken off and put back after the extra member, so the encoded reply
    // must end in that brace. The reply object counts as the first level: with levels 3 the member
    // is "x":[[]], two arrays below one object. Levels must be at least 2, as 1 leaves "x" without
    // a value and 0 wraps around in the subtraction.
    auto reply = replyTo(request);
    reply.pop_back();
    return reply + ",\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// Nothing leaves before the socket proves private: a folder open to others or reached through a link, a
// file at the socket's path, a process of another user behind it; no folder or no socket means nobody serves.
TEST(VantrelCLIClient, RefusesASocketThatIsNotPrivateBeforeSendingAnything) {
    SocketFolder root;
    fs::create_directory(root / "open");
    // Set outright, because the mode that create_directory gives depends on the umask.
    fs::permissions(root / "open", fs::perms(0755));
    fs::create_directory(root / "private");
    fs::permissions(root / "private", fs::perms(0700));
    // The link leads to the private folder, so what is refused is the link itself and not the
    // place it points to.
    fs::create_directory_symlink(root / "private", root / "link");
    std::ofstream(root / "private/file.sock") << "not a socket";
    TestRuntime::run([&]() -> Task<void> {
        // Listens while the cases below run. The path through the link reaches this very socket,
        // so its refusal cannot come from nobody serving there.
        auto listening = co_await ListeningSocket::open(root / "private/c.sock");
        auto status = request(CLIOperation::status);
        // The open folder holds no socket at all, yet the expected code is invalid_socket_path:
        // the folder's verdict comes before the socket's absence.
        const std::vector<std::pair<std::string, std::string>> cases{
            {root / "missing/c.sock", "app_not_running"},
            {root / "private/none.sock", "app_not_running"},
            {root / "open/c.sock", "invalid_socket_path"},
            {root / "link/c.sock", "invalid_socket_path"},
            {root / "private/file.sock", "invalid_socket_path"},
        };
        for (const auto& [path, expected] : cases) {
            EXPECT_EQ(co_await outcomeOf(status, path), expected) << path;
        }

        // The override belongs to the path and not to one connection, so it is taken back with
        // nullopt at the end.
        NWConnection::presentPeersAsUser(root / "private/c.sock", ::geteuid() + 1);
        // The peer's user shows only on a connection, so here, unlike in the cases above, the
        // listener does accept one before the client refuses. The send is its own task because
        // accepting and sending must go on side by side.
        auto outcome = Concurrency::spawn(MainActor::shared(), [&]() -> Task<std::string> {
            co_return co_await outcomeOf(status, root / "private/c.sock");
        });
        auto server = RawEnd(co_await listening.next());
        EXPECT_TRUE(co_await server.ends()) << "not a byte was sent";
        EXPECT_EQ(co_await outcome.value(), "invalid_socket_path");
        NWConnection::presentPeersAsUser(root / "private/c.sock", std::nullopt);
    });
}

// The answer must be for this request and this protocol; an error reply is an answer; the connection closes
// after it, so a second frame is never delivered.
TEST(VantrelCLIClient, TakesOnlyItsOwnAnswer) {
    SocketFolder folder;
    const auto path = folder / "c.sock";
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(path);
        struct Case {
            const char* name;
            std::function<std::string(const CLIRequest&)> reply;
            std::string expected;
        };
        // The first reply answers a newly made request, whose fresh id cannot match. The second
        // has the right id, so the version alone spoils it. "[1]" is valid JSON but no object. The
        // last level allowed is 128, counting the reply object, so 129 fails in decoding and ends
        // as "unreadable".
        std::vector<Case> cases{
            {"another request's", [](const CLIRequest&) { return replyTo(request(CLIOperation::status)); },
             "invalid_request"},
            {"a newer protocol",
             [](const CLIRequest& r) {
                 return replyTo(r, [](CLIResponse& reply) { reply.protocolVersion = 3; });
             },
             "invalid_request"},
            {"no reply document", [](const CLIRequest&) { return std::string("[1]"); }, "unreadable"},
            {"128 levels", [](const CLIRequest& r) { return nestedReply(r, 128); }, "reply"},
            {"129 levels", [](const CLIRequest& r) { return nestedReply(r, 129); }, "unreadable"},
            {"an error reply",
             [](const CLIRequest& r) {
                 return replyTo(r, [](CLIResponse& reply) { reply.error = CLIError("busy", "Busy."); });
             },
             "busy"},
        };
        for (const auto& c : cases) {
            auto status = request(CLIOperation::status);
            // The task refers to this pass's request by reference, so it has to be awaited before
            // the pass ends.
            auto outcome = Concurrency::spawn(MainActor::shared(), [&]() -> Task<std::string> {
                co_return co_await outcomeOf(status, path);
            });
            auto server = CommandEnd(co_await listening.next());
            auto received = co_await server.nextFrame();
            // The next line reads the optional, so the test must stop here when no frame came. The
            // plain ASSERT macros of gtest use a return statement, which a coroutine cannot
            // contain.
            CO_ASSERT_TRUE(received);
            EXPECT_EQ(VantrelCLI::CLIJSON::decodeMessage<CLIRequest>(*received), status);
            co_await server.sendFrame(c.reply(status));
            EXPECT_EQ(co_await outcome.value(), c.expected) << c.name;
            // Holds for the refused replies too: a bad answer ends the connection just as a good
            // one does.
            EXPECT_TRUE(co_await server.ends()) << c.name;
        }

        // Two frames in one chunk: the first is the answer, the second is never seen.
        auto status = request(CLIOperation::status);
        // The connection is accepted before the first reply is asked for, so the stream has to
        // start its work by itself and needs no task around it.
        auto responses = VantrelCLIClient::make()->stream(status, path, 30);
        auto server = CommandEnd(co_await listening.next());
        co_await server.nextFrame();
        co_await server.send(joined(frame(replyTo(status)), frame(replyTo(status))));
        auto first = co_await responses.next();
        EXPECT_TRUE(first);
        EXPECT_FALSE(co_await responses.next());
    });
}

// No valid answer within the timeout ends the request then, whatever the server does; a server that closes
// first, or a caller that stops waiting, ends it as "disconnected".
TEST(VantrelCLIClient, EndsOnTheTimeoutTheServersCloseOrTheCallersCancellation) {
    SocketFolder folder;
    const auto path = folder / "c.sock";
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(path);
        auto began = ContinuousClock::now();
        auto silent = Concurrency::spawn(MainActor::shared(), [&]() -> Task<std::string> {
            co_return co_await outcomeOf(request(CLIOperation::status), path, 12.5);
        });
        auto server = CommandEnd(co_await listening.next());
        EXPECT_EQ(co_await silent.value(), "timeout");
        // Exact equality works because virtual time stands still while work is in flight:
        // connecting and sending take none of it, and the whole 12.5 seconds are the timeout.
        EXPECT_EQ(ContinuousClock::now() - began, Concurrency::seconds(12.5));
        // The server reads only now, after the client has given up. The request had still gone
        // out, and the end of the stream follows it.
        EXPECT_TRUE(co_await server.nextFrame()) << "the request";
        EXPECT_TRUE(co_await server.ends());

        auto closed = Concurrency::spawn(MainActor::shared(), [&]() -> Task<std::string> {
            co_return co_await outcomeOf(request(CLIOperation::status), path);
        });
        auto closing = CommandEnd(co_await listening.next());
        // Once the request has arrived, the client is past connecting and sending, so the close
        // meets it while it waits for the reply.
        co_await closing.nextFrame();
        closing.cancel();
        EXPECT_EQ(co_await closed.value(), "disconnected");

        auto cancelled = Concurrency::spawn(MainActor::shared(), [&]() -> Task<std::string> {
            co_return co_await outcomeOf(request(CLIOperation::status), path);
        });
        auto waiting = CommandEnd(co_await listening.next());
        co_await waiting.nextFrame();
        // The cancelled task still gives a value, because the client ends with an error that
        // outcomeOf turns into its code.
        cancelled.cancel();
        EXPECT_EQ(co_await cancelled.value(), "disconnected");
        EXPECT_TRUE(co_await waiting.ends());
    });
}

// A watch streams every error-free reply on one connection until one carries an error; `send` takes the first
// alone and lets the connection go.
TEST(VantrelCLIClient, AWatchStreamsUntilAnErrorReply) {
    SocketFolder folder;
    const auto path = folder / "c.sock";
    TestRuntime::run([&]() -> Task<void> {
        auto listening = co_await ListeningSocket::open(path);
        auto watch = request(CLIOperation::watch);
        // The 5 seconds are shorter than the 10 second sleep below, so a timeout still running
        // after the first reply would cut the watch short.
        auto responses = VantrelCLIClient::make()->stream(watch, path, 5);
        auto server = CommandEnd(co_await listening.next());
        co_await server.nextFrame();
        for (std::uint64_t cursor = 0; cursor < 3; ++cursor) {
            co_await server.sendFrame(replyTo(watch, [&](CLIResponse& reply) { reply.cursor = cursor; }));
        }
        // Later replies are not bound by the timeout.
        co_await Concurrency::sleep(std::chrono::seconds(10));
        co_await server.sendFrame(
            replyTo(watch, [](CLIResponse& reply) { reply.error = CLIError("busy", "B."); }));
        // Nothing has been read so far, so the replies with cursors 0, 1 and 2 must have been kept
        // in order, ahead of the error.
        for (std::uint64_t cursor = 0; cursor < 3; ++cursor) {
            auto next = co_await responses.next();
            CO_ASSERT_TRUE(next);
            EXPECT_EQ(next->cursor, cursor);
        }
        // The error reply is handed out like the others and not thrown; the stream ends after it.
        EXPECT_EQ((co_await responses.next())->error, CLIError("busy", "B."));
        EXPECT_FALSE(co_await responses.next());
        EXPECT_TRUE(co_await server.ends());

        // The server answers once and leaves the connection open, so the end it sees afterwards is
        // the client's doing.
        auto first = Concurrency::spawn(
            MainActor::shared(), [&]() -> Task<std::string> { co_return co_await outcomeOf(watch, path); });
        auto sender = CommandEnd(co_await listening.next());
        co_await sender.nextFrame();
        co_await sender.sendFrame(replyTo(watch));
        EXPECT_EQ(co_await first.value(), "reply");
        EXPECT_TRUE(co_await sender.ends());
    });
}

// The command-line program, run as a child, against a server of the test.
struct ProgramRun {
    // Stays -1 until the child has ended; an exit status is not negative.
    int status = -1;
    std::string output;
    std::string errors;
};

using Words = std::vector<std::string>;

// Runs the helper program to its end and collects what it wrote. The wait is a continuation and
// not a blocking call, because the server that must answer the child runs in this same process and
// needs its turn.
Task<ProgramRun> runProgram(Words arguments) {
    auto process = Foundation::Process::make();
    process->executableURL = Foundation::URL::fileURLWithPath(VANTREL_CLI_TEST_HELPER);
    process->arguments = std::move(arguments);
    Foundation::Pipe output;
    Foundation::Pipe errors;
    process->standardOutput = output;
    process->standardError = errors;
    // Gives the child an immediate end of input in place of the test runner's own input.
    process->standardInput = Foundation::FileHandle::nullDevice();
    ProgramRun run;
    run.status =
        co_await Concurrency::withCheckedContinuation<int>([&](Concurrency::CheckedContinuation<int> done) {
            // Set before the process runs, so that even a child that ends at once resumes the
            // continuation.
            process->setTerminationHandler(
                [done](Foundation::Process& ended) { done.resume(ended.terminationStatus()); });
            process->run();
        });
    run.output = output.fileHandleForReading().readDataToEndOfFile().toString();
    run.errors = errors.fileHandleForReading().readDataToEndOfFile().toString();
    process->waitUntilExit();
    co_return run;
}

// Goes through a query, a mutation, a lookup of that mutation, a refusal and a path without a
// server, each in a child process of its own. Failing runs are compared with the exit code of the
// matching CLIError, so no numbers are repeated here.
TEST(VantrelCLIClient, TheCommandLineProgramSpeaksToTheServer) {
    SocketFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        ServerWorld world(folder);
        // Must be done before the first child starts, or the child could find no socket.
        co_await world.server->start();
        const Words queryWords{"status", "--json", "--socket", world.path};
        auto query = co_await runProgram(queryWords);
        EXPECT_EQ(query.status, 0) << query.errors;
        auto status = VantrelCLI::CLIJSON::decodeMessage<CLIResponse>(query.output);
        EXPECT_EQ(status.state->revision, "r1");

        // Chosen here and passed as --request-id, so that the later lookup can ask for the same
        // operation.
        auto id = Foundation::UUID().uuidString();
        const Words mutationWords{"set-frame",    "terminal2", "--x",    "20",       "--y",
                                  "20",           "--width",   "300",    "--height", "200",
                                  "--request-id", id,          "--json", "--socket", world.path};
        auto mutation = co_await runProgram(mutationWords);
        EXPECT_EQ(mutation.status, 0) << mutation.errors;
        // State reads are left out of this list, so the single entry shows that the mutation
        // reached the environment once and the status query changed nothing.
        const Words calls{"executeCommand setFrame"};
        EXPECT_EQ(world.environment->mutationCalls(), calls);
        // This is a new process, so the record it prints can only have been kept by the server.
        const Words recordWords{"operation", id, "--json", "--socket", world.path};
        auto record = co_await runProgram(recordWords);
        EXPECT_EQ(record.status, 0) << record.errors;
        auto looked = VantrelCLI::CLIJSON::decodeMessage<CLIResponse>(record.output);
        CO_ASSERT_TRUE(looked.operation);
        EXPECT_EQ(looked.operation->id.uuidString(), id);
        // No effect is scripted, so the environment returned a default result and moved nothing;
        // that result is enough for "succeeded".
        EXPECT_EQ(looked.operation->status, "succeeded");

        // Refused by readiness: the status of its class of error.
        const Words refusedWords{"set-frame", "terminal2", "--x",      "-5000", "--y",      "0",
                                 "--width",   "300",       "--height", "200",   "--socket", world.path};
        // The frame would span x from -5000 to -4700, while the displays of the scripted state
        // cover 0 to 4000, so no part of it would be on screen.
        auto refused = co_await runProgram(refusedWords);
        EXPECT_EQ(refused.status, CLIError("constraint_unsatisfied", "").exitCode());
        // Even without --json the server's refusal goes to standard output; the failure to find a
        // server, below, goes to standard error.
        EXPECT_NE(refused.output.find("constraint_unsatisfied"), std::string::npos) << refused.output;

        const Words nobodyWords{"status", "--socket", folder / "nobody.sock"};
        auto nobody = co_await runProgram(nobodyWords);
        EXPECT_EQ(nobody.status, CLIError("app_not_running", "").exitCode());
        EXPECT_NE(nobody.errors.find("app_not_running"), std::string::npos) << nobody.errors;
        co_await world.finish();
    });
}

} // namespace VantrelCLIClientTests
