#pragma once

#include "CoreSupport/BuildPaths.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

// Driving the real program from a test: starting it on a simulated Mac of its own, and speaking to that machine's
// control socket as a person's hands and eyes would (pointer, keys, what is on the screens).
namespace DeskloomAppDriving {

// Only a bound for a program that hangs: the tests wait for what the program does, never for a time.
constexpr int hangBoundMilliseconds = 180'000;

// How a launch is set up: its home and data folders, the machine's world and its clock.
struct Launch {
    std::string home;
    std::string dataHome;
    // A world file; the machine's default world when empty.
    std::string world;
    // The machine's clock moves only while the test waits for something.
    bool virtualClock = false;
};

// The real program, offscreen, with a home, data, cache and configuration folders of its own. Its standard error
// goes to a file beside its home, read for the checks; its standard output is read for the control socket's line.
class RunningApp {
public:
    // `fileFaults`: folders of the simulated Mac's disks that are read-only or full from the start, as lines of
    // "read-only:<folder>" or "full:<folder>" (the machine's control verb "files" changes them while it runs).
    explicit RunningApp(const Launch& launch, const std::string& fileFaults = {})
        : errorsPath_(launch.home + ".stderr") {
        std::vector<std::string> variables{"HOME=" + launch.home, "XDG_DATA_HOME=" + launch.dataHome,
                                           "XDG_CACHE_HOME=" + launch.home + "/.cache",
                                           "XDG_CONFIG_HOME=" + launch.home + "/.config", "QT_QPA_PLATFORM=offscreen"};
        if (launch.virtualClock) {
            variables.emplace_back("DESKLOOM_MACHINE_CLOCK=virtual");
        }
        if (!fileFaults.empty()) {
            variables.emplace_back("DESKLOOM_MACHINE_FILE_FAULTS=" + fileFaults);
        }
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
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::string program = std::string(CoreSupport::BuildPaths::testOutputFolder()) + "/deskloom";
        std::string world = launch.world;
        std::vector<char*> arguments{program.data()};
        if (!world.empty()) {
            arguments.push_back(world.data());
        }
        arguments.push_back(nullptr);
        int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        output_ = ends[0];
        if (failed != 0) {
            ::close(output_);
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
        }
        ended_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~RunningApp() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
        if (ended_ >= 0) {
            ::close(ended_);
        }
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }

    // The machine's control socket, as the program announces it on its standard output once its loop runs;
    // empty when the program ended (or hung) before.
    const std::string& controlSocket() {
        static const std::string announcement = "deskloom: machine control socket ";
        pollfd entry{output_, POLLIN, 0};
        char buffer[512];
        while (controlSocket_.empty() && ::poll(&entry, 1, hangBoundMilliseconds) > 0) {
            auto count = ::read(output_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            outputText_.append(buffer, static_cast<std::size_t>(count));
            auto found = outputText_.find(announcement);
            auto end = found == std::string::npos ? found : outputText_.find('\n', found);
            if (end != std::string::npos) {
                controlSocket_ = outputText_.substr(found + announcement.size(), end - found - announcement.size());
            }
        }
        return controlSocket_;
    }

    // The exit status once the program has ended; nothing when it did not end within the hang bound or was killed
    // by a signal.
    std::optional<int> exitStatus() {
        if (status_) {
            return status_;
        }
        if (ended_ >= 0) {
            pollfd entry{ended_, POLLIN, 0};
            if (::poll(&entry, 1, hangBoundMilliseconds) <= 0) {
                return std::nullopt;
            }
        }
        int raw = 0;
        if (::waitpid(pid_, &raw, 0) != pid_) {
            return std::nullopt;
        }
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }
    std::string errorText() const {
        std::ifstream file(errorsPath_);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
    // Readable once the process has ended.
    int ended_ = -1;
    std::string errorsPath_;
    std::string outputText_;
    std::string controlSocket_;
    std::optional<int> status_;
};

// The answer to one request: the verb's status (0 done; 1 failed or timed out; 64 a bad request), what it wrote
// (a JSON document when it succeeded) and its error text.
struct Reply {
    int status = -1;
    std::string output;
    std::string errors;
};

// A point in the machine's coordinates (points, from the primary display's top-left corner, y downwards).
struct Point {
    double x = 0;
    double y = 0;
};

// The machine's control socket: one request per connection, a JSON line each way.
class MachineClient {
public:
    explicit MachineClient(std::string socketPath) : path_(std::move(socketPath)) {}

    Reply call(const std::string& verb, const std::vector<std::string>& arguments = {}) const {
        int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (connection < 0 || path_.size() >= sizeof address.sun_path) {
            throw std::runtime_error("cannot open a connection to " + path_);
        }
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(connection);
            throw std::runtime_error("cannot connect to " + path_ + ": " + std::strerror(errno));
        }
        std::string request = nlohmann::json{{"verb", verb}, {"arguments", arguments}}.dump() + "\n";
        std::size_t sent = 0;
        while (sent < request.size()) {
            auto count = ::send(connection, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                ::close(connection);
                throw std::runtime_error("the machine closed the connection on " + verb);
            }
            sent += static_cast<std::size_t>(count);
        }
        std::string answer;
        char buffer[8192];
        pollfd entry{connection, POLLIN, 0};
        while (::poll(&entry, 1, hangBoundMilliseconds) > 0) {
            auto count = ::read(connection, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(connection);
        auto parsed = nlohmann::json::parse(answer, nullptr, false);
        if (!parsed.is_object()) {
            throw std::runtime_error("no answer to " + verb + ": " + answer);
        }
        return Reply{parsed.value("status", -1), parsed.value("stdout", std::string()),
                     parsed.value("stderr", std::string())};
    }

    // A verb that must succeed, and what it answered.
    nlohmann::json read(const std::string& verb, const std::vector<std::string>& arguments = {}) const {
        auto reply = call(verb, arguments);
        if (reply.status != 0) {
            std::string request = verb;
            for (const auto& argument : arguments) {
                request += " " + argument;
            }
            throw std::runtime_error(request + " failed (" + std::to_string(reply.status) + "): " + reply.errors);
        }
        return reply.output.empty() ? nlohmann::json() : nlohmann::json::parse(reply.output);
    }

    // Waits up to `seconds` of machine time for a condition ("element", "no-element", "notification", "idle").
    bool wait(const std::string& kind, double seconds, std::vector<std::string> arguments = {}) const {
        arguments.insert(arguments.begin(), {kind, number(seconds)});
        return call("wait", arguments).status == 0;
    }
    void pass(double seconds) const { read("wait", {"time", number(seconds)}); }

    void click(Point point) const { read("pointer", {"click", number(point.x), number(point.y)}); }
    void movePointer(Point point) const { read("pointer", {"move", number(point.x), number(point.y)}); }

    // Deskloom's elements of a role (or "*") and a title, front windows first.
    nlohmann::json find(const std::string& role, const std::string& title) const { return read("find", {role, title}); }
    static Point centre(const nlohmann::json& element) {
        const auto& frame = element.at("frame");
        return Point{frame.at("x").get<double>() + frame.at("width").get<double>() / 2,
                     frame.at("y").get<double>() + frame.at("height").get<double>() / 2};
    }

    // The applications' windows (not Deskloom's or the system's) by title.
    std::vector<nlohmann::json> windowsOf(const std::string& bundlePrefix) const {
        std::vector<nlohmann::json> found;
        for (const auto& window : read("windows")) {
            if (window.value("bundle", std::string()).rfind(bundlePrefix, 0) == 0) {
                found.push_back(window);
            }
        }
        return found;
    }

    static std::string number(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", value);
        return text;
    }

private:
    std::string path_;
};

} // namespace DeskloomAppDriving
