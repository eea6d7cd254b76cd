#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DeskloomAppTests {

// Only a bound for a program that hangs: the tests wait for what the program does, never for a time.
constexpr int hangBoundMilliseconds = 180'000;

// The real program, offscreen on the default world, with a home, data and cache folders of its own. Its standard
// error is kept for the checks.
class RunningApp {
public:
    RunningApp(const std::string& home, const std::string& dataHome) {
        std::vector<std::string> variables{"HOME=" + home, "XDG_DATA_HOME=" + dataHome,
                                           "XDG_CACHE_HOME=" + home + "/.cache", "XDG_CONFIG_HOME=" + home + "/.config",
                                           "QT_QPA_PLATFORM=offscreen"};
        for (const char* keep : {"PATH", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(keep)) {
                variables.push_back(std::string(keep) + "=" + value);
            }
        }
        std::vector<char*> environment;
        for (auto& variable : variables) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = std::string(DESKLOOM_TEST_OUTPUT_DIR) + "/deskloom";
        char* arguments[] = {program.data(), nullptr};
        int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        errors_ = ends[0];
        if (failed != 0) {
            ::close(errors_);
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
        }
    }
    ~RunningApp() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(errors_);
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    void signal(int number) const { ::kill(pid_, number); }

    // The exit status once the program has ended (its standard error read to the end meanwhile); nothing when it
    // did not end within the hang bound or was killed by a signal.
    std::optional<int> exitStatus() {
        if (status_) {
            return status_;
        }
        // The program's end closes the pipe; read it while waiting, so a chatty program never blocks on it.
        pollfd entry{errors_, POLLIN, 0};
        char buffer[4096];
        bool ended = false;
        while (!ended && ::poll(&entry, 1, hangBoundMilliseconds) > 0) {
            auto count = ::read(errors_, buffer, sizeof buffer);
            ended = count <= 0;
            if (!ended) {
                errorText_.append(buffer, static_cast<std::size_t>(count));
            }
        }
        int raw = 0;
        // The pipe ends as the program does; only then is waiting for its status certain to return.
        if (!ended || ::waitpid(pid_, &raw, 0) != pid_) {
            return std::nullopt;
        }
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }
    const std::string& errorText() const { return errorText_; }

private:
    pid_t pid_ = 0;
    int errors_ = -1;
    std::optional<int> status_;
    std::string errorText_;
};

// Waits until `name` appears in `folder` (made first when missing), by the folder's change notices.
bool waitForFile(const std::string& folder, const std::string& name) {
    ::mkdir(folder.c_str(), 0700);
    int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    std::string path = folder + "/" + name;
    bool found = false;
    while (!(found = ::access(path.c_str(), F_OK) == 0)) {
        pollfd entry{watch, POLLIN, 0};
        if (::poll(&entry, 1, hangBoundMilliseconds) <= 0) {
            break;
        }
        char buffer[4096];
        [[maybe_unused]] auto drained = ::read(watch, buffer, sizeof buffer);
    }
    ::close(watch);
    return found;
}

TEST(DeskloomApp, AnUnmakeableStateFolderEndsTheLaunchWithStatusOneAndItsLine) {
    auto folder = makeTestFolder("app-unmakeable").path();
    std::string blocked = folder + "/data";
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_TRUE(file && std::fclose(file) == 0);
    ::mkdir((folder + "/home").c_str(), 0700);
    RunningApp app(folder + "/home", blocked);
    EXPECT_EQ(app.exitStatus(), 1);
    EXPECT_NE(app.errorText().find("Deskloom cannot start: its state folder cannot be made. folder: " + blocked +
                                   "/Deskloom"),
              std::string::npos)
        << app.errorText();
}

TEST(DeskloomApp, ASecondLaunchIsHandedOverAndSIGTERMEndsTheFirstCleanly) {
    auto folder = makeTestFolder("app-second-launch").path();
    ::mkdir((folder + "/home").c_str(), 0700);
    std::string data = folder + "/data";
    ::mkdir(data.c_str(), 0700);
    RunningApp first(folder + "/home", data);
    // The first launch listens for later ones once its single-instance socket is there.
    ASSERT_TRUE(waitForFile(data + "/Deskloom", "si.sock"));

    RunningApp second(folder + "/home", data);
    EXPECT_EQ(second.exitStatus(), 0) << second.errorText();
    EXPECT_EQ(second.errorText().find("cannot start"), std::string::npos) << second.errorText();

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0) << first.errorText();
    // Shutdown released the claim: the socket is gone and the next launch is primary.
    EXPECT_NE(::access((data + "/Deskloom/si.sock").c_str(), F_OK), 0);
}

} // namespace DeskloomAppTests
