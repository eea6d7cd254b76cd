#include "Platform/Concurrency/AsyncStream.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Utils/SingleInstance/SingleInstanceCoordinator.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace SingleInstanceCoordinatorTests {

using namespace Concurrency;
using Foundation::FileManager;
using Foundation::Pipe;
using Foundation::Process;
using Foundation::URL;
using Utils::SingleInstanceCoordinator;

namespace {

// Bounds every wait on another process or socket, so a fault fails the test instead of hanging it. A sound
// run never comes near it.
constexpr int guardMilliseconds = 20000;

// Waits until `descriptor` is readable (data or end of file), at most for the guard.
bool waitReadable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, guardMilliseconds) == 1;
}

// A helper process with its standard input and output connected to the test.
class Child {
public:
    Child(std::vector<std::string> arguments, const std::string& dataHome) : process_(Process::make()) {
        process_->executableURL = URL::fileURLWithPath(UTILS_TEST_HELPER, false);
        process_->arguments = std::move(arguments);
        auto environment = Foundation::ProcessInfo::processInfo().environment();
        environment["XDG_DATA_HOME"] = dataHome;
        process_->environment = environment;
        process_->standardInput = input_;
        process_->standardOutput = output_;
        process_->run();
    }
    ~Child() {
        if (process_->isRunning()) {
            process_->kill();
        }
        process_->waitUntilExit();
    }

    int processIdentifier() const { return process_->processIdentifier(); }

    // The next line it prints; nothing at its end of output or when the guard runs out.
    std::optional<std::string> readLine() {
        while (buffered_.find('\n') == std::string::npos) {
            int descriptor = output_.fileHandleForReading().fileDescriptor();
            if (!waitReadable(descriptor)) {
                return std::nullopt;
            }
            char chunk[256];
            ssize_t count = ::read(descriptor, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            buffered_.append(chunk, static_cast<std::size_t>(count));
        }
        auto end = buffered_.find('\n');
        auto line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
    }

    void send(const std::string& line) const { input_.fileHandleForWriting().write(line + "\n"); }
    void closeInput() const { input_.fileHandleForWriting().close(); }
    int waitForExit() const {
        process_->waitUntilExit();
        return process_->terminationStatus();
    }
    void kill() const { process_->kill(); }

private:
    std::shared_ptr<Process> process_;
    Pipe input_;
    Pipe output_;
    std::string buffered_;
};

// A data folder for the helper processes, whose state folder is "<data>/Deskloom".
struct SharedState {
    std::string dataHome = makeTestFolder("instances").path();
    std::string baseDirectory = dataHome + "/Deskloom";
    std::string socketPath = baseDirectory + "/si.sock";
    std::string lockPath = baseDirectory + "/single-instance.lock";
};

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

struct stat fileStatus(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// A primary helper that claims the instance and listens.
// `peerDeadline` in seconds; empty for the coordinator's own.
std::unique_ptr<Child> startListeningPrimary(const SharedState& state, const std::string& peerDeadline = "") {
    std::vector<std::string> arguments{"instance"};
    if (!peerDeadline.empty()) {
        arguments.push_back(peerDeadline);
    }
    auto primary = std::make_unique<Child>(arguments, state.dataHome);
    EXPECT_EQ(primary->readLine(), "primary");
    primary->send("listen");
    EXPECT_EQ(primary->readLine(), "listening");
    return primary;
}

void expectForwardedLaunch(const SharedState& state) {
    Child second({"instance"}, state.dataHome);
    EXPECT_EQ(second.readLine(), "forwarded");
    EXPECT_EQ(second.waitForExit(), 0);
}

// A client of our own on the socket, for the tests that play the peer themselves.
int connectTo(const std::string& path) {
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    return descriptor;
}

// Blocks until the primary has closed its end of the connection.
void waitUntilClosedByPeer(int descriptor) {
    char byte;
    while (waitReadable(descriptor) && ::read(descriptor, &byte, 1) > 0) {
    }
}

// Callbacks of a primary in this process, as a stream the test awaits.
struct Launches {
    std::pair<AsyncStream<int>, AsyncStream<int>::Continuation> stream = AsyncStream<int>::makeStream();
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);

    std::function<void()> callback() {
        return [continuation = stream.second, count = count] { continuation.yield(++*count); };
    }
};

URL privateBase(const std::string& label) {
    return makeTestFolder(label).appendingPathComponent("state", true);
}

// A primary in this process that has claimed the instance and started listening.
struct InProcessPrimary {
    SingleInstanceCoordinator coordinator;
    Launches launches;

    explicit InProcessPrimary(const URL& base) : coordinator(FileManager::defaultManager(), base) {
        EXPECT_TRUE(coordinator.claimPrimaryOrForward());
        coordinator.startListening(launches.callback());
    }
    std::string socketPath() const { return coordinator.socketURL().path(); }
};

} // namespace

// MARK: - Two real processes

TEST(SingleInstanceCoordinator, SecondLaunchIsForwardedToTheListeningPrimaryOnce) {
    SharedState state;
    auto primary = startListeningPrimary(state);
    EXPECT_EQ(fileText(state.lockPath), std::to_string(primary->processIdentifier()) + "\n");
    EXPECT_TRUE(S_ISSOCK(fileStatus(state.socketPath).st_mode));

    expectForwardedLaunch(state);
    EXPECT_EQ(primary->readLine(), "relaunch");

    primary->closeInput(); // the primary stops and ends
    EXPECT_EQ(primary->readLine(), std::nullopt) << "one launch, one callback";
    EXPECT_EQ(primary->waitForExit(), 0);
    EXPECT_FALSE(exists(state.socketPath));
    EXPECT_TRUE(exists(state.lockPath));
}

namespace {
// A peer connects and sends `first`; a launch after it must still be heard while the peer holds its
// connection. Since the launch connects after the peer, by its callback the peer's first part has been read.
std::unique_ptr<Child> peerThenForwardedLaunch(const SharedState& state, Child& primary,
                                               const std::string& first, const std::string& rest) {
    auto peer = std::make_unique<Child>(std::vector<std::string>{"peer", state.socketPath, first, rest},
                                        state.dataHome);
    EXPECT_EQ(peer->readLine(), "sent");
    expectForwardedLaunch(state);
    EXPECT_EQ(primary.readLine(), "relaunch");
    return peer;
}
} // namespace

TEST(SingleInstanceCoordinator, APeerThatSendsNothingDoesNotStallThePrimary) {
    SharedState state;
    auto primary = startListeningPrimary(state);
    auto silent = peerThenForwardedLaunch(state, *primary, "", "");
    silent->closeInput();
    EXPECT_EQ(silent->waitForExit(), 0);
}

TEST(SingleInstanceCoordinator, ASlowSendersMessageStillArrives) {
    SharedState state;
    // The parts come in two writes far apart on a busy machine; the deadline is not what is tested here.
    auto primary = startListeningPrimary(state, "600");
    auto slow = peerThenForwardedLaunch(state, *primary, "relaun", "ch\n");
    slow->send("go");
    EXPECT_EQ(slow->waitForExit(), 0);
    EXPECT_EQ(primary->readLine(), "relaunch") << "the two parts make one message";
}

TEST(SingleInstanceCoordinator, AKilledPrimaryLeavesNothingThatBlocksTheNextLaunch) {
    SharedState state;
    auto primary = startListeningPrimary(state);
    primary->kill();
    primary->waitForExit();
    ASSERT_TRUE(exists(state.socketPath)) << "a killed primary leaves its socket file";

    TestRuntime::run(
        [&]() -> Task<void> {
            // The lock died with the killed primary, so this launch is the primary at once.
            InProcessPrimary next(URL::fileURLWithPath(state.baseDirectory, true));
            EXPECT_TRUE(next.coordinator.isPrimary());
            EXPECT_TRUE(next.coordinator.isListening()) << "the stale socket file was replaced";

            SingleInstanceCoordinator later(FileManager::defaultManager(),
                                            next.coordinator.baseDirectoryURL());
            EXPECT_FALSE(later.claimPrimaryOrForward());
            auto delivered = co_await next.launches.stream.first.next();
            EXPECT_EQ(delivered, 1);
        },
        {.virtualTime = false});
}

TEST(SingleInstanceCoordinator, AcceptsOnlyPeersOfItsOwnUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to run a peer as another user";
    }
    SharedState state;
    // Let the other user reach the folder, so that only the socket's own permissions and the peer check
    // decide.
    std::filesystem::permissions(std::getenv("DESKLOOM_TEST_ROOT"), std::filesystem::perms(0711));
    std::filesystem::permissions(state.dataHome, std::filesystem::perms(0711));
    TestRuntime::run(
        [&]() -> Task<void> {
            InProcessPrimary primary(URL::fileURLWithPath(state.baseDirectory, true));
            EXPECT_EQ(fileStatus(state.socketPath).st_mode & 077, 0u) << "owner-only from the start";
            std::filesystem::permissions(state.baseDirectory, std::filesystem::perms(0711));
            const std::string nobody = "65534";
            {
                Child stranger({"peer-as", nobody, state.socketPath, "relaunch\n"}, state.dataHome);
                EXPECT_EQ(stranger.readLine(), "refused");
            }
            // Even with the socket opened to everyone, another user's message is turned away.
            ::chmod(state.socketPath.c_str(), 0777);
            {
                Child stranger({"peer-as", nobody, state.socketPath, "relaunch\n"}, state.dataHome);
                EXPECT_EQ(stranger.readLine(), "sent");
                EXPECT_EQ(stranger.readLine(), "closed");
            }
            int own = connectTo(state.socketPath);
            ::send(own, "relaunch\n", 9, MSG_NOSIGNAL);
            waitUntilClosedByPeer(own);
            ::close(own);
            EXPECT_EQ(primary.launches.count->load(), 1) << "only our own peer was heard";
            co_return;
        },
        {.virtualTime = false});
}

// MARK: - In this process, on the virtual clock

TEST(SingleInstanceCoordinator, FirstLaunchCreatesTheFolderTheLockAndTheSocket) {
    TestRuntime::run([]() -> Task<void> {
        auto base = privateBase("first");
        SingleInstanceCoordinator coordinator(FileManager::defaultManager(), base);
        EXPECT_FALSE(FileManager::defaultManager().fileExists(base)) << "construction touches nothing";
        EXPECT_TRUE(coordinator.claimPrimaryOrForward());
        EXPECT_TRUE(coordinator.claimPrimaryOrForward()) << "claiming again keeps the role";
        auto pid = Foundation::ProcessInfo::processInfo().processIdentifier();
        EXPECT_EQ(fileText(coordinator.lockFileURL().path()), std::to_string(pid) + "\n");
        EXPECT_EQ(fileStatus(coordinator.lockFileURL().path()).st_mode & 0777, 0600u);
        EXPECT_FALSE(exists(coordinator.socketURL().path()));

        Launches launches;
        coordinator.startListening(launches.callback());
        auto created = fileStatus(coordinator.socketURL().path()).st_ctim;
        coordinator.startListening(launches.callback());
        auto after = fileStatus(coordinator.socketURL().path()).st_ctim;
        EXPECT_TRUE(after.tv_sec == created.tv_sec && after.tv_nsec == created.tv_nsec) << "one socket only";
        EXPECT_EQ(fileStatus(coordinator.socketURL().path()).st_mode & 077, 0u);

        coordinator.stop();
        coordinator.stop();
        EXPECT_FALSE(coordinator.isPrimary());
        EXPECT_FALSE(exists(coordinator.socketURL().path()));
        EXPECT_EQ(fileText(coordinator.lockFileURL().path()), std::to_string(pid) + "\n")
            << "the lock file stays";

        SingleInstanceCoordinator next(FileManager::defaultManager(), base);
        auto start = ContinuousClock::now();
        EXPECT_TRUE(next.claimPrimaryOrForward());
        EXPECT_EQ(ContinuousClock::now(), start) << "a stopped primary is not waited for";
        co_return;
    });
}

TEST(SingleInstanceCoordinator, ForwardingRetriesUntilAStartingPrimaryListens) {
    TestRuntime::run([]() -> Task<void> {
        auto base = privateBase("starting");
        SingleInstanceCoordinator primary(FileManager::defaultManager(), base);
        EXPECT_TRUE(primary.claimPrimaryOrForward());
        Launches launches;

        // The second launch blocks while it retries, so it runs off the main actor.
        auto forwarded = AsyncStream<double>::makeStream();
        auto start = ContinuousClock::now();
        Foundation::DispatchQueue::global().async([&base, start, result = forwarded.second] {
            SingleInstanceCoordinator second(FileManager::defaultManager(), base);
            bool claimed = second.claimPrimaryOrForward();
            result.yield(claimed ? -1 : toSeconds(ContinuousClock::now() - start));
        });
        co_await Concurrency::sleep(seconds(0.25));
        primary.startListening(launches.callback());

        auto forwardedAt = co_await forwarded.first.next();
        EXPECT_EQ(forwardedAt, 0.3) << "attempts at 0, 0.1 and 0.2 s failed; the one at 0.3 s was delivered";
        auto delivered = co_await launches.stream.first.next();
        EXPECT_EQ(delivered, 1);
    });
}

TEST(SingleInstanceCoordinator, ASocketPathTooLongLeavesLaterLaunchesToGiveUpAfterTheRetries) {
    TestRuntime::run([]() -> Task<void> {
        auto base = makeTestFolder("long").appendingPathComponent(std::string(100, 'x'), true);
        InProcessPrimary primary(base);
        EXPECT_FALSE(primary.coordinator.isListening());
        EXPECT_FALSE(exists(primary.socketPath()));

        SingleInstanceCoordinator second(FileManager::defaultManager(), base);
        auto start = ContinuousClock::now();
        EXPECT_FALSE(second.claimPrimaryOrForward());
        EXPECT_EQ(ContinuousClock::now() - start, seconds(1.0)) << "ten attempts, each followed by 0.1 s";
        EXPECT_TRUE(primary.coordinator.isPrimary());
        co_return;
    });
}

TEST(SingleInstanceCoordinator, HandsOnOnlyTheTrimmedRelaunchMessage) {
    TestRuntime::run([]() -> Task<void> {
        InProcessPrimary primary(privateBase("messages"));
        struct Case {
            std::string bytes;
            bool relaunch;
        };
        const Case cases[] = {
            {"relaunch\n", true},
            {"relaunch", true}, // ended by the peer's end of file
            {"  relaunch \r\n", true},
            {"hello\n", false},
            {"relaunch now\n", false},
            {"", false},
            {std::string("\xff\xferelaunch\n"), false},
            {std::string(100, 'r'), false}, // only 64 bytes are read
        };
        int expected = 0;
        for (const auto& test : cases) {
            int client = connectTo(primary.socketPath());
            if (!test.bytes.empty()) {
                ::send(client, test.bytes.data(), test.bytes.size(), MSG_NOSIGNAL);
            }
            ::shutdown(client, SHUT_WR);
            // The primary closes the connection once it has handled the message.
            waitUntilClosedByPeer(client);
            ::close(client);
            expected += test.relaunch ? 1 : 0;
            EXPECT_EQ(primary.launches.count->load(), expected) << "after \"" << test.bytes << "\"";
        }
        co_return;
    });
}

TEST(SingleInstanceCoordinator, APeerThatStaysOpenIsHeardAtItsDeadline) {
    TestRuntime::run([]() -> Task<void> {
        InProcessPrimary primary(privateBase("deadline"));
        auto start = ContinuousClock::now();
        int client = connectTo(primary.socketPath());
        ::send(client, "relaunch", 8, MSG_NOSIGNAL); // no line end, and the connection stays open
        auto delivered = co_await primary.launches.stream.first.next();
        EXPECT_EQ(delivered, 1);
        EXPECT_EQ(ContinuousClock::now() - start, SingleInstanceCoordinator::defaultPeerDeadline);
        waitUntilClosedByPeer(client);
        ::close(client);
    });
}

namespace {
// This process's descriptors whose socket carries the name `path`: a listening socket and the connections it
// accepted (a connecting client's own end has no name).
std::vector<int> descriptorsNamed(const std::string& path) {
    std::vector<int> found;
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        sockaddr_un address{};
        socklen_t length = sizeof address;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sun_family == AF_UNIX && length > offsetof(sockaddr_un, sun_path) && path == address.sun_path) {
            found.push_back(descriptor);
        }
    }
    return found;
}
} // namespace

TEST(SingleInstanceCoordinator, ItsSocketsAreCloseOnExecAndNonBlocking) {
    TestRuntime::run(
        []() -> Task<void> {
            SingleInstanceCoordinator coordinator(FileManager::defaultManager(), privateBase("descriptors"));
            coordinator.setPeerDeadline(seconds(600));
            EXPECT_TRUE(coordinator.claimPrimaryOrForward());
            Launches launches;
            coordinator.startListening(launches.callback());
            const auto path = coordinator.socketURL().path();
            // A peer that holds its connection open, then a launch: by the launch's callback the peer's connection
            // has been accepted, and it stays until its distant deadline.
            int holding = connectTo(path);
            int launch = connectTo(path);
            ::send(launch, "relaunch\n", 9, MSG_NOSIGNAL);
            auto delivered = co_await launches.stream.first.next();
            EXPECT_EQ(delivered, 1);
            auto descriptors = descriptorsNamed(path);
            EXPECT_GE(descriptors.size(), 2u) << "the listening socket and the held connection";
            for (int descriptor : descriptors) {
                EXPECT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "descriptor " << descriptor;
                EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, O_NONBLOCK) << "descriptor " << descriptor;
            }
            ::close(holding);
            ::close(launch);
            coordinator.stop();
        },
        {.virtualTime = false});
}

} // namespace SingleInstanceCoordinatorTests
