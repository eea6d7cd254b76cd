#pragma once

#include "CoreSupport/BuildPaths.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

// The two-display Mac of the program's tests: three applications with windows on several desktops of both displays.
inline std::string endToEndWorld() {
    return std::string(CoreSupport::BuildPaths::simulatorWorldsFolder()) + "/app-end-to-end.json";
}

// The person in `home` has finished onboarding before: a returning user.
inline void finishOnboarding(const std::string& home) {
    std::string defaults = home + "/.config/deskloom/defaults";
    std::filesystem::create_directories(defaults);
    std::ofstream(defaults + "/com.quorvane.Deskloom.json") << R"({"completedOnboarding": {"bool": true}})";
}

// The person has put a template for the editor in the custom template folder of `dataHome`: it launches the
// editor with "open" and opens its new windows with its New Window command (Command-N).
inline void giveTheEditorATemplate(const std::string& dataHome) {
    auto folder = std::filesystem::path(dataHome) / "Deskloom" / "Custom Templates";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Editor.yaml") << "bundleIds: [com.example.app.editor]\nargs: none\n\n"
                                             "launchApplication:\n  shell: |\n    open -b {{bundleId}}\n\n"
                                             "openNewWindow: commandN\n";
}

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
        while (controlSocket_.empty()) {
            auto found = outputText_.find(announcement, announcedUpTo_);
            auto end = found == std::string::npos ? found : outputText_.find('\n', found);
            if (end != std::string::npos) {
                controlSocket_ = outputText_.substr(found + announcement.size(), end - found - announcement.size());
                announcedUpTo_ = end;
                break;
            }
            auto count = ::poll(&entry, 1, hangBoundMilliseconds) > 0 ? ::read(output_, buffer, sizeof buffer) : 0;
            if (count <= 0) {
                break;
            }
            outputText_.append(buffer, static_cast<std::size_t>(count));
        }
        return controlSocket_;
    }
    // The control socket of the program started next on the same output, as a restart starts it once this one has
    // ended (its own child, not the test's); empty when none announced one within the hang bound.
    const std::string& nextControlSocket() {
        controlSocket_.clear();
        return controlSocket();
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
    // Where the last announcement read ends.
    std::size_t announcedUpTo_ = 0;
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

// The first of Deskloom's elements of a role whose title starts with `prefix`.
inline std::optional<nlohmann::json> elementStartingWith(const MachineClient& machine, const std::string& role,
                                                         const std::string& prefix) {
    for (const auto& element : machine.find(role, "*")) {
        if (element.value("title", "").rfind(prefix, 0) == 0) {
            return element;
        }
    }
    return std::nullopt;
}

// Deskloom's windows above everything else: the restore's overlay.
inline bool overlayShown(const MachineClient& machine, int host) {
    for (const auto& window : machine.read("windows")) {
        if (window.value("pid", 0) == host && window.value("level", 0) >= 1000 && window.value("onScreen", false)) {
            return true;
        }
    }
    return false;
}

// What a person does at the simulated Mac: looks at the screens, points and clicks; never a command to the
// program. Each step answers whether it could be done. What went wrong on the way is told to `noteFailure` and
// the screens at a step to `picture`, which a test turns into its failures and pictures; here they do nothing.
class Hands {
public:
    explicit Hands(const MachineClient& machine) : machine_(machine) {}
    virtual ~Hands() = default;
    Hands(const Hands&) = delete;
    Hands& operator=(const Hands&) = delete;

    virtual void noteFailure(const std::string&) const {}
    virtual void picture(const std::string&) {}

    // Lets the machine settle after an action (the clock moves only inside waits).
    bool settle() const {
        bool quiet = machine_.wait("idle", 10);
        if (!quiet) {
            noteFailure("the machine never went quiet");
        }
        return quiet;
    }

    // The first of Deskloom's elements with a role and title, waited for a little.
    std::optional<nlohmann::json> element(const std::string& role, const std::string& title) const {
        if (!machine_.wait("element", 5, {title, role})) {
            return std::nullopt;
        }
        auto found = machine_.find(role, title);
        return found.empty() ? std::nullopt : std::optional<nlohmann::json>(found.front());
    }
    bool click(const std::string& role, const std::string& title) const {
        auto found = element(role, title);
        if (found) {
            machine_.click(MachineClient::centre(*found));
            settle();
        }
        return found.has_value();
    }

    // Deskloom's item in the built-in display's menu bar, found by its name, clicked: its panel opens.
    bool openStatusMenu() const {
        for (const auto& item : machine_.find("AXMenuBarItem", "Deskloom")) {
            if (MachineClient::centre(item).x < builtInWidth) {
                machine_.click(MachineClient::centre(item));
                return element("AXStaticText", "Quit").has_value();
            }
        }
        return false;
    }

    int hostPID() const {
        for (const auto& process : machine_.read("processes")) {
            if (process.value("host", false)) {
                return process.value("pid", 0);
            }
        }
        return 0;
    }

    // The panel's "New workspace" action: the lowest text of that title (a profile of the same name is listed
    // above the actions).
    std::optional<nlohmann::json> newWorkspaceAction() const {
        std::optional<nlohmann::json> lowest;
        for (const auto& text : machine_.find("AXStaticText", "New workspace")) {
            if (!lowest || MachineClient::centre(text).y > MachineClient::centre(*lowest).y) {
                lowest = text;
            }
        }
        return lowest;
    }

    // The status item's "New workspace": the create panel opens with the desktops it proposes.
    bool openCreatePanel() {
        if (!openStatusMenu()) {
            return false;
        }
        picture("status-menu");
        auto action = newWorkspaceAction();
        if (!action) {
            return false;
        }
        machine_.click(MachineClient::centre(*action));
        if (!element("AXButton", "Create workspace")) {
            return false;
        }
        settle();
        picture("create-panel");
        return true;
    }
    // The create panel's "Create workspace": the Manage Workspaces window opens on the new profile.
    bool createWorkspace() const {
        return click("AXButton", "Create workspace") && element("AXWindow", "Manage Workspaces").has_value();
    }

protected:
    static constexpr double builtInWidth = 1512;

    const MachineClient& machine_;
};

// Stashes all desktops as the panel proposes them (every application quit, the desktops reduced): "Stash All
// Desktops…" in the status item's panel, then the confirmation's "Stash" (or "Replace Stash").
inline bool stashAllDesktops(const MachineClient& machine, Hands& hands) {
    if (!hands.openStatusMenu()) {
        return false;
    }
    auto command = elementStartingWith(machine, "AXStaticText", "Stash All Desktops");
    if (!command) {
        return false;
    }
    machine.click(MachineClient::centre(*command));
    if (!hands.element("AXWindow", "Stash All Desktops")) {
        return false;
    }
    hands.settle();
    auto confirm = elementStartingWith(machine, "AXButton", "Stash");
    if (!confirm) {
        confirm = elementStartingWith(machine, "AXButton", "Replace Stash");
    }
    if (!confirm) {
        return false;
    }
    machine.click(MachineClient::centre(*confirm));
    hands.settle();
    return machine.wait("no-element", 10, {"Stash All Desktops", "AXWindow"});
}

// The overlay comes while a restore runs and goes when it is done (watched in steps of machine time); false when
// it did not.
inline bool watchRestoreOverlay(const MachineClient& machine, Hands& hands) {
    int host = hands.hostPID();
    bool came = overlayShown(machine, host);
    for (int step = 0; step < 50 && !came; ++step) {
        machine.pass(0.1);
        came = overlayShown(machine, host);
    }
    if (!came) {
        hands.noteFailure("no overlay during the restore");
    }
    hands.picture("restoring");
    bool went = !overlayShown(machine, host);
    for (int step = 0; step < 600 && came && !went; ++step) {
        machine.pass(0.1);
        went = !overlayShown(machine, host);
    }
    if (!went) {
        hands.noteFailure("the overlay stayed");
    }
    hands.settle();
    return came && went;
}

// Resumes the stash: the pointer on the panel's "Stashed Workspace" row, "Resume Stashed Workspace" in its submenu,
// "Resume" in the question; the restore's overlay comes and goes.
inline bool resumeStash(const MachineClient& machine, Hands& hands) {
    if (!hands.openStatusMenu() || !hands.element("AXStaticText", "Stashed Workspace")) {
        return false;
    }
    machine.movePointer(MachineClient::centre(machine.find("AXStaticText", "Stashed Workspace").front()));
    if (!hands.click("AXStaticText", "Resume Stashed Workspace") || !hands.element("AXButton", "Resume")) {
        return false;
    }
    machine.click(MachineClient::centre(machine.find("AXButton", "Resume").front()));
    watchRestoreOverlay(machine, hands);
    return true;
}

// Opens the status item's panel and points at the profile's row (the highest text of its name: "New workspace" is
// also an action below the rows): its submenu opens.
inline bool pointAtProfile(const MachineClient& machine, Hands& hands, const std::string& name) {
    if (!hands.openStatusMenu()) {
        return false;
    }
    std::optional<nlohmann::json> profile;
    for (const auto& text : machine.find("AXStaticText", name)) {
        if (!profile || MachineClient::centre(text).y < MachineClient::centre(*profile).y) {
            profile = text;
        }
    }
    if (!profile) {
        return false;
    }
    machine.movePointer(MachineClient::centre(*profile));
    hands.picture("profile-submenu");
    return true;
}

// Restores a profile from its submenu. Nothing settles after the click on "Restore": the overlay is watched as the
// restore runs.
inline bool startRestore(const MachineClient& machine, Hands& hands, const std::string& name) {
    if (!pointAtProfile(machine, hands, name)) {
        return false;
    }
    auto restore = hands.element("AXStaticText", "Restore");
    if (!restore) {
        return false;
    }
    machine.click(MachineClient::centre(*restore));
    return true;
}

// Clicks `action` in the profile's submenu.
inline bool clickProfileAction(const MachineClient& machine, Hands& hands, const std::string& name,
                               const std::string& action) {
    return pointAtProfile(machine, hands, name) && hands.click("AXStaticText", action);
}

} // namespace DeskloomAppDriving
