#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Processes/ServedChildEnvironment.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace MachineControlSocketTests {

using namespace Simulator;
using Concurrency::Task;
using Concurrency::TestRuntime;

const char* editorOnlyWorld = R"({
  "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}],
  "applications": [{"bundleIdentifier": "com.example.editor", "name": "Editor", "running": false,
                    "newWindow": {"title": "Untitled", "frame": [[200, 150], [640, 480]]}}]
})";

struct ChildRun {
    int status = -1;
    std::string output;
    Concurrency::Instant endedAt;
};

// Runs `script` under a login zsh with an empty environment, as template scripts run.
Task<ChildRun> runLoginShell(std::string script, std::filesystem::path folder) {
    auto process = Foundation::Process::make();
    process->executableURL = Foundation::URL::fileURLWithPath("/bin/zsh");
    process->arguments = {"-lc", script};
    process->environment = std::map<std::string, std::string>{};
    process->currentDirectoryURL = Foundation::URL::fileURLWithPath(folder.string(), true);
    auto outputFile = folder / "child-output";
    process->standardOutput = (std::ofstream(outputFile), Foundation::FileHandle::forWriting(Foundation::URL::fileURLWithPath(outputFile.string())));
    ChildRun run;
    run.status = co_await Concurrency::withCheckedContinuation<int>([&](Concurrency::CheckedContinuation<int> done) {
        process->setTerminationHandler([done](Foundation::Process& ended) { done.resume(ended.terminationStatus()); });
        process->run();
    });
    run.endedAt = Concurrency::Runtime::now();
    std::ifstream file(outputFile);
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    co_return run;
}

class MachineControlSocket : public ::testing::Test {
protected:
    MachineControlSocket() : machine(Machine::make()), installation(machine) {
        World::load(*machine, nlohmann::json::parse(editorOnlyWorld));
        folder = std::filesystem::temp_directory_path() /
                 ("control-socket-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        socketPath = machine->serveControlSocket();
    }
    ~MachineControlSocket() override {
        machine->stopServingControlSocket();
        std::filesystem::remove_all(folder);
    }

    std::vector<Window> windowsOf(PID pid) const {
        std::vector<Window> result;
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.owner == pid) {
                result.push_back(window);
            }
        }
        return result;
    }

    static inline int counter = 0;
    std::shared_ptr<Machine> machine;
    Machine::Installation installation;
    std::filesystem::path folder;
    std::string socketPath;
};

TEST_F(MachineControlSocket, OpenLaunchesTheApplicationWithItsDocumentsFromAnEmptyEnvironment) {
    std::ofstream(folder / "notes.txt") << "text";
    auto run = TestRuntime::run([&]() -> Task<ChildRun> {
        co_return co_await runLoginShell(
            "open -b com.example.editor notes.txt https://example.com/page && echo opened", folder);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "opened\n");
    auto pid = machine->processForBundleIdentifier("com.example.editor");
    ASSERT_TRUE(pid.has_value());
    std::set<std::string> titles;
    for (const auto& window : windowsOf(*pid)) {
        titles.insert(window.title);
    }
    EXPECT_EQ(titles, (std::set<std::string>{"notes.txt", "page"}));
}

TEST_F(MachineControlSocket, OpenRefusesWhatItCannotFind) {
    struct Case {
        std::string command;
        std::string complaint;
    };
    std::vector<Case> cases{
        {"open -b com.example.missing", "Unable to find application with identifier com.example.missing"},
        {"open -a Missing", "Unable to find application named 'Missing'"},
        {"open -a Editor absent.txt", "absent.txt does not exist."},
        {"open -q", "unrecognized option"},
        {"open", "Usage: open"},
    };
    for (const auto& test : cases) {
        auto run = TestRuntime::run([&]() -> Task<ChildRun> {
            co_return co_await runLoginShell(test.command + " 2>&1", folder);
        });
        EXPECT_EQ(run.status, 1) << test.command;
        EXPECT_NE(run.output.find(test.complaint), std::string::npos) << test.command << ": " << run.output;
    }
    EXPECT_FALSE(machine->processForBundleIdentifier("com.example.editor").has_value());
}

// The stand-in osascript runs the small AppleScript on the serving machine: a tell block launches the application
// and makes a window; results print as osascript prints them; anything else fails to compile.
TEST_F(MachineControlSocket, OsascriptRunsTheSmallAppleScriptOnTheMachine) {
    auto run = TestRuntime::run([&]() -> Task<ChildRun> {
        co_return co_await runLoginShell(
            "osascript -e 'tell application id \"com.example.editor\"' -e 'activate' -e 'make new window' "
            "-e 'end tell' && machine sleep 1 && osascript -e 'tell application \"Editor\" to count of windows' && "
            "echo 'tell application \"Editor\" to id of every window' | osascript; "
            "osascript -e 'display dialog \"hi\"' 2>&1; echo \"status $?\"",
            folder);
    });
    auto pid = machine->processForBundleIdentifier("com.example.editor");
    ASSERT_TRUE(pid.has_value());
    auto windows = windowsOf(*pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(run.output, "1\n" + std::to_string(windows[0].id) +
                              "\n8:14: syntax error: Expected end of line but found identifier. (-2741)\nstatus 1\n");
}

// A child that waits on the machine's clock lets virtual time pass: 30 s cost no real wait.
TEST_F(MachineControlSocket, SleepWaitsOnTheMachinesClock) {
    auto startedReal = std::chrono::steady_clock::now();
    auto run = TestRuntime::run([&]() -> Task<ChildRun> {
        auto start = Concurrency::Runtime::now();
        auto result = co_await runLoginShell("machine sleep 30 && echo woke", folder);
        EXPECT_GE(result.endedAt - start, Concurrency::seconds(30));
        EXPECT_LT(result.endedAt - start, Concurrency::seconds(31));
        co_return result;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "woke\n");
    EXPECT_LT(std::chrono::steady_clock::now() - startedReal, std::chrono::seconds(20));
    EXPECT_EQ(Concurrency::Runtime::pendingTimerCount(), 0u);
}

TEST_F(MachineControlSocket, OnlyItsOwnerReachesIt) {
    struct stat info {};
    ASSERT_EQ(::stat(std::filesystem::path(socketPath).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Another user is turned away: as root, a child that becomes "nobody" cannot be heard.
    if (::geteuid() == 0) {
        pid_t child = ::fork();
        if (child == 0) {
            if (::setuid(65534) != 0) {
                ::_exit(2);
            }
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                ::_exit(0);
            }
            const char request[] = "{\"verb\":\"open\",\"arguments\":[\"-b\",\"com.example.editor\"]}\n";
            [[maybe_unused]] auto sent = ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
            char answer[16];
            ::_exit(::recv(fd, answer, sizeof(answer), 0) > 0 ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_FALSE(machine->processForBundleIdentifier("com.example.editor").has_value());
    }
}

TEST_F(MachineControlSocket, ChildrenFindTheToolsOnlyWhileAMachineServes) {
    auto served = Foundation::servedChildEnvironment();
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->variables.at(Simulator::MachineControlSocket::addressVariable), socketPath);
    auto entries = *Foundation::childEnvironmentEntries(std::map<std::string, std::string>{});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::string(Simulator::MachineControlSocket::addressVariable) + "=" + socketPath);
    EXPECT_EQ(entries[1].rfind("PATH=" + served->toolFolder + ":", 0), 0u);

    machine->stopServingControlSocket();
    EXPECT_FALSE(Foundation::servedChildEnvironment().has_value());
    EXPECT_FALSE(Foundation::childEnvironmentEntries(std::nullopt).has_value());
    EXPECT_TRUE(Foundation::childEnvironmentEntries(std::map<std::string, std::string>{})->empty());
}

} // namespace MachineControlSocketTests
