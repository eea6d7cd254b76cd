#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Darwin/DispatchSourceProcess.hpp"
#include "Platform/Darwin/Dyld.hpp"
#include "Platform/Darwin/Loader.hpp"
#include "Platform/Darwin/Signals.hpp"
#include "Platform/Darwin/Sockets.hpp"
#include "Platform/Darwin/fcntl.hpp"
#include "Platform/Darwin/pthread.hpp"
#include "Platform/Darwin/libproc.hpp"
#include "Platform/Darwin/sysctl.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/SkyLight/SkyLightInterface.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace DarwinTests {

using Simulator::Machine;

namespace {

class MachineInstalled : public ::testing::Test {
protected:
    std::shared_ptr<Machine> machine = Machine::make();
    Machine::Installation installation{machine};

    Simulator::PID start(const std::string& name, Simulator::PID parent = 1, std::uint32_t uid = 501) {
        Simulator::ProcessSpec spec;
        spec.name = name;
        spec.executablePath = "/usr/local/bin/" + name;
        spec.parent = parent;
        spec.uid = uid;
        return machine->startProcess(spec);
    }
};

} // namespace

using libproc = MachineInstalled;

TEST_F(libproc, ReportsTheStartTimeOfTheLaunchNowUnderThePid) {
    auto pid = start("tool", 1);
    proc_bsdinfo info{};
    ASSERT_EQ(proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE), 136);
    auto startTime = machine->process(pid)->startTime;
    EXPECT_EQ(info.pbi_start_tvsec, static_cast<std::uint64_t>(startTime / 1'000'000));
    EXPECT_EQ(info.pbi_start_tvusec, static_cast<std::uint64_t>(startTime % 1'000'000));
    EXPECT_EQ(info.pbi_ppid, 1u);
    EXPECT_STREQ(info.pbi_comm, "tool");

    machine->killProcess(pid);
    errno = 0;
    EXPECT_EQ(proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE), 0);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(proc_pidinfo(machine->hostPID(), PROC_PIDTBSDINFO, 0, &info, 100), 0);
}

TEST_F(libproc, PathsAndChildren) {
    auto parent = start("parent");
    char buffer[PROC_PIDPATHINFO_MAXSIZE];
    EXPECT_EQ(proc_pidpath(parent, buffer, sizeof(buffer)), static_cast<int>(std::strlen("/usr/local/bin/parent")));
    EXPECT_STREQ(buffer, "/usr/local/bin/parent");
    EXPECT_EQ(proc_pidpath(99999, buffer, sizeof(buffer)), 0);

    std::vector<int> children;
    for (int i = 0; i < 5; ++i) {
        children.push_back(start("child", parent));
    }
    int room[3];
    // As many as fit; the caller grows its room when the count fills it.
    EXPECT_EQ(proc_listchildpids(parent, room, sizeof(room)), 3);
    int all[8];
    ASSERT_EQ(proc_listchildpids(parent, all, sizeof(all)), 5);
    EXPECT_EQ(std::vector<int>(all, all + 5), children);
}

TEST_F(libproc, SignalZeroTellsAliveFromGoneAndFromOtherUsers) {
    auto own = start("mine");
    auto other = start("theirs", 1, 88);
    EXPECT_EQ(Darwin::kill(own, 0), 0);
    errno = 0;
    EXPECT_EQ(Darwin::kill(other, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(Darwin::kill(424242, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(Darwin::kill(own, SIGKILL), 0);
    EXPECT_FALSE(machine->process(own));
}

TEST_F(libproc, SysctlAnswersTheMachinesFacts) {
    std::size_t length = 0;
    ASSERT_EQ(sysctlbyname("hw.model", nullptr, &length, nullptr, 0), 0);
    std::string model(length, '\0');
    ASSERT_EQ(sysctlbyname("hw.model", model.data(), &length, nullptr, 0), 0);
    EXPECT_STREQ(model.c_str(), machine->hardware().model.c_str());
    char build[64];
    length = sizeof(build);
    ASSERT_EQ(sysctlbyname("kern.osversion", build, &length, nullptr, 0), 0);
    EXPECT_EQ(std::string(build), Foundation::ProcessInfo::processInfo().operatingSystemBuild());
    char tiny[2];
    length = sizeof(tiny);
    EXPECT_EQ(sysctlbyname("hw.model", tiny, &length, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(sysctlbyname("kern.nothing", nullptr, &length, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

using Loader = MachineInstalled;

TEST_F(Loader, OpensTheFrameworkPathAsTheBuiltLibrary) {
    void* handle = Darwin::dlopen(Darwin::skyLightFrameworkPath, RTLD_LAZY);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(Darwin::dlsym(handle, "SLSGetWindowOwner"), nullptr);
    EXPECT_NE(Darwin::dlsym(handle, "CGSGetWindowOwner"), nullptr);
    EXPECT_EQ(Darwin::dlsym(handle, skyLightBridgedOperationSymbol), nullptr);
    EXPECT_EQ(Darwin::dlsym(handle, skyLightConnectSymbol), nullptr);

    // Calls through a looked-up function reach the machine.
    using MainConnection = CGSConnectionID();
    auto* mainConnection = reinterpret_cast<MainConnection*>(Darwin::dlsym(handle, "CGSMainConnectionID"));
    EXPECT_EQ(mainConnection(), machine->process(machine->hostPID())->connection);

    machine->skyLight().removeSymbol("SLSGetWindowOwner");
    EXPECT_EQ(Darwin::dlsym(handle, "SLSGetWindowOwner"), nullptr);
    EXPECT_NE(Darwin::dlerror(), nullptr);
    EXPECT_EQ(Darwin::dlerror(), nullptr);
    EXPECT_NE(Darwin::dlsym(handle, "CGSGetWindowOwner"), nullptr);

    machine->skyLight().setFrameworkAvailable(false);
    EXPECT_EQ(Darwin::dlopen(Darwin::skyLightFrameworkPath, RTLD_LAZY), nullptr);
}

TEST_F(Loader, ListsTheFrameworkImageWithItsDescription) {
    ASSERT_NE(Darwin::dlopen(Darwin::skyLightFrameworkPath, RTLD_LAZY), nullptr);
    bool listed = false;
    for (std::uint32_t i = 0; i < _dyld_image_count(); ++i) {
        if (std::string(_dyld_get_image_name(i)) == Darwin::skyLightImagePath) {
            listed = true;
            EXPECT_NE(_dyld_get_image_header(i), nullptr);
        }
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(_dyld_get_image_name(_dyld_image_count()), nullptr);
}

TEST_F(Loader, FailingCallsAnswerTheirFailureValue) {
    void* handle = Darwin::dlopen(Darwin::skyLightFrameworkPath, RTLD_LAZY);
    using GetBounds = CGError(CGSConnectionID, CGWindowID, CGRect*);
    auto* getBounds = reinterpret_cast<GetBounds*>(Darwin::dlsym(handle, "SLSGetWindowBounds"));
    auto cid = machine->process(machine->hostPID())->connection;
    auto window = machine->createWindow(machine->hostPID(), Simulator::WindowSpec::titled("w", CGRectMake(1, 2, 3, 4)));
    CGRect bounds{};
    EXPECT_EQ(getBounds(cid, window, &bounds), kCGErrorSuccess);
    EXPECT_EQ(bounds, CGRectMake(1, 2, 3, 4));
    machine->skyLight().failNextCall("SLSGetWindowBounds");
    EXPECT_EQ(getBounds(cid, window, &bounds), kCGErrorFailure);
    EXPECT_EQ(getBounds(cid, window, &bounds), kCGErrorSuccess);
    EXPECT_EQ(getBounds(cid + 1000, window, &bounds), kCGErrorInvalidConnection);
    auto log = machine->skyLight().callLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "SLSGetWindowBounds"), 4);
}

TEST(DispatchSourceProcess, RunsItsHandlerOnItsQueueWhenTheProcessExits) {
    Concurrency::TestRuntime::run([]() -> Concurrency::Task<void> {
        auto machine = Machine::make();
        Machine::Installation installation(machine);
        Simulator::ProcessSpec spec;
        spec.name = "watched";
        auto pid = machine->startProcess(spec);
        Foundation::DispatchQueue queue("test.process-source");
        int fired = 0;
        bool onQueue = false;
        auto source = Darwin::DispatchSourceProcess::makeProcessSource(pid, queue);
        source->setEventHandler([&] {
            ++fired;
            onQueue = queue.isCurrent();
        });
        source->resume();
        source->resume();
        auto cancelled = Darwin::DispatchSourceProcess::makeProcessSource(pid, queue);
        cancelled->setEventHandler([&] { fired += 100; });
        cancelled->resume();
        cancelled->cancel();
        machine->killProcess(pid);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_EQ(fired, 1);
        EXPECT_TRUE(onQueue);
    });
}

TEST(Sockets, GetpeereidTellsWhoIsAtTheOtherEndOfAConnection) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    uid_t user = 12345;
    gid_t group = 12345;
    EXPECT_EQ(getpeereid(ends[0], &user, &group), 0);
    EXPECT_EQ(user, ::geteuid());
    EXPECT_EQ(group, ::getegid());
    int unconnected = ::socket(AF_UNIX, SOCK_STREAM, 0);
    int file = ::open("/dev/null", O_RDONLY);
    for (auto [descriptor, failure] : {std::pair{unconnected, ENOTCONN}, {file, ENOTSOCK}, {-1, EBADF}}) {
        errno = 0;
        EXPECT_EQ(getpeereid(descriptor, &user, &group), -1) << descriptor;
        EXPECT_EQ(errno, failure) << descriptor;
    }
    for (int descriptor : {ends[0], ends[1], unconnected, file}) {
        ::close(descriptor);
    }
}

namespace {
std::atomic<int> brokenPipeSignals{0};
void countBrokenPipe(int) { ++brokenPipeSignals; }

// Whether a one-byte send on `descriptor` (whose peer has gone) failed with EPIPE, and the SIGPIPEs it raised.
std::pair<bool, int> sendToAGonePeer(int descriptor) {
    int before = brokenPipeSignals;
    errno = 0;
    bool failed = Darwin::send(descriptor, "x", 1, 0) == -1 && errno == EPIPE;
    return {failed, brokenPipeSignals - before};
}
} // namespace

TEST(Sockets, NoSigpipeHoldsForTheSocketItWasSetOnOnly) {
    struct sigaction counting {};
    counting.sa_handler = countBrokenPipe;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGPIPE, &counting, &previous), 0);
    const int on = 1;
    const int off = 0;
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    EXPECT_EQ(sendToAGonePeer(ends[0]), std::pair(true, 1)) << "the host's default";
    EXPECT_EQ(Darwin::setsockopt(ends[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on), 0);
    EXPECT_EQ(sendToAGonePeer(ends[0]), std::pair(true, 0));
    EXPECT_EQ(Darwin::setsockopt(ends[0], SOL_SOCKET, SO_NOSIGPIPE, &off, sizeof off), 0);
    EXPECT_EQ(sendToAGonePeer(ends[0]), std::pair(true, 1));
    EXPECT_EQ(Darwin::setsockopt(ends[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on), 0);

    // Another socket under the same number starts without it.
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    ASSERT_EQ(::dup2(other[0], ends[0]), ends[0]);
    ::close(other[0]);
    ::close(other[1]);
    EXPECT_EQ(sendToAGonePeer(ends[0]), std::pair(true, 1));
    ::close(ends[0]);

    // Other options reach the host; the option needs a socket.
    int file = ::open("/dev/null", O_RDONLY);
    errno = 0;
    EXPECT_EQ(Darwin::setsockopt(file, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on), -1);
    EXPECT_EQ(errno, ENOTSOCK);
    errno = 0;
    EXPECT_EQ(Darwin::setsockopt(file, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on), -1);
    EXPECT_EQ(errno, ENOTSOCK);
    ::close(file);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(fcntl, FullFsyncFlushesAFileAndOtherCommandsReachTheHost) {
    std::string path = ::testing::TempDir() + "darwin-fcntl-XXXXXX";
    int file = ::mkstemp(path.data());
    ASSERT_GE(file, 0);
    ::unlink(path.c_str());
    ASSERT_EQ(::write(file, "x", 1), 1);
    EXPECT_EQ(Darwin::fcntl(file, F_FULLFSYNC), 0);
    EXPECT_EQ(Darwin::fcntl(file, F_SETFL, O_APPEND), 0);
    EXPECT_NE(Darwin::fcntl(file, F_GETFL) & O_APPEND, 0);
    ::close(file);
    errno = 0;
    EXPECT_EQ(Darwin::fcntl(file, F_FULLFSYNC), -1) << "a closed descriptor";
    EXPECT_EQ(errno, EBADF);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(Darwin::fcntl(ends[1], F_FULLFSYNC), -1) << "a pipe has no disk";
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(pthread, NamesTheCallingThreadTheMacWay) {
    std::thread([] {
        EXPECT_EQ(pthread_setname_np("a rather long thread name"), 0);
        char name[32] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "a rather long t");
    }).join();
}

} // namespace DarwinTests
