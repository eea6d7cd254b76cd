/*
 * These tests serve a simulated machine on a local socket and drive it from outside, mostly
 * through real child shells that run the tools `open`, `osascript` and `machine`, then check both
 * what the children printed and how the machine changed. A script goes through the login shell
 * helper, while lists of `machine` commands are quoted into one script whose output is split again
 * into one answer per command. The fixture loads a small world, starts serving and gives each test
 * a folder of its own. Tests that need another world install a second machine and stop the
 * fixture's service before starting the new one. Most waiting happens on the runtime's virtual
 * clock, so seconds there cost little real time.
 */
#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/AppleScript/NSAppleScript.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Processes/ServedChildEnvironment.hpp"
#include "Platform/Simulator/AutomationConsent.hpp"
#include "Platform/Simulator/ControlSocketFolders.hpp"
#include "Platform/Simulator/InputDevices.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineControlVerbs.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace MachineControlSocketTests {

using namespace Simulator;
using Concurrency::Task;
using Concurrency::TestRuntime;

// The editor is listed but not running, so a test can tell a launch by its process appearing. Both
// automation permissions are granted, which keeps consent prompts out of the tests that don't set
// them otherwise.
const char* editorOnlyWorld = R"({
  "settings": {"automation": {"com.example.editor": "granted", "com.apple.systemevents": "granted"}},
  "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}],
  "applications": [{"bundleIdentifier": "com.example.editor", "name": "Editor", "running": false,
                    "newWindow": {"title": "Untitled", "frame": [[200, 150], [640, 480]]}}]
})";

// A status of -1 means that no child has reported its end; a shell's own exit status is 0 or more.
struct ChildRun {
    int status = -1;
    std::string output;
    Concurrency::Instant endedAt;
};

// Runs `script` under a login zsh with an empty environment, as template scripts run.
Task<ChildRun> runLoginShell(std::string script, std::filesystem::path folder) {
    // The script and folder are taken by value because this is a coroutine: its frame keeps them
    // while it is suspended, after the caller's temporaries may have gone.
    auto process = Foundation::Process::make();
    process->executableURL = Foundation::URL::fileURLWithPath("/bin/zsh");
    process->arguments = {"-lc", script};
    // An empty map is not the same as leaving the environment unset. It makes the child start from
    // nothing but what the serving machine adds for its children.
    process->environment = std::map<std::string, std::string>{};
    process->currentDirectoryURL = Foundation::URL::fileURLWithPath(folder.string(), true);
    auto outputFile = folder / "child-output";
    // The first operand of the comma creates the file or empties it, so the handle has something
    // to open and a second run in the same folder doesn't see old output. Standard error is not
    // redirected, so scripts that want it add `2>&1`.
    process->standardOutput = (std::ofstream(outputFile), Foundation::FileHandle::forWriting(Foundation::URL::fileURLWithPath(outputFile.string())));
    ChildRun run;
    run.status = co_await Concurrency::withCheckedContinuation<int>([&](Concurrency::CheckedContinuation<int> done) {
        // The handler is set before the process runs, so even a child that ends at once resumes
        // the continuation. It holds its own copy of the continuation, because it is called after
        // this lambda has returned.
        process->setTerminationHandler([done](Foundation::Process& ended) { done.resume(ended.terminationStatus()); });
        process->run();
    });
    // Taken as soon as the coroutine resumes, on the runtime's clock, so tests can measure how
    // much virtual time the child used.
    run.endedAt = Concurrency::Runtime::now();
    std::ifstream file(outputFile);
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    co_return run;
}

// `currentDesktop` and `desktop` count from 1: display 1 shows its second desktop, where "Draft"
// is. Its first desktop is thus free for a test that switches to another one.
const char* twoDisplayWorld = R"({
  "displays": [
    {"id": 1, "frame": [[0, 0], [1440, 900]], "desktops": [{}, {}], "currentDesktop": 2},
    {"id": 2, "frame": [[1440, 0], [1920, 1080]]}
  ],
  "applications": [{"bundleIdentifier": "com.example.editor", "name": "Editor",
                    "windows": [{"title": "Draft", "frame": [[100, 120], [640, 480]], "display": 1, "desktop": 2}]}]
})";

// One `machine` command's answer: what it printed (standard output, then standard error) and its status.
struct VerbAnswer {
    int status = -1;
    std::string output;
    // Throws when the output is not JSON. As standard error is mixed into the output, tests check
    // the status before they parse.
    nlohmann::json json() const { return nlohmann::json::parse(output); }
};

// Inside single quotes a shell takes every character as it is except the quote itself, so that one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// argument becomes '' and still counts as an argument.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// Runs `machine <arguments…>` for each command, in order, in one child shell.
using Command = std::vector<std::string>;

Task<std::vector<VerbAnswer>> runVerbs(std::vector<Command> commands, std::filesystem::path folder) {
    std::string script;
    for (const auto& command : commands) {
        script += "machine";
        for (const auto& argument : command) {
            script += " " + shellQuoted(argument);
        }
        // The echo comes directly after the command because `$?` holds only the last status. The
        // semicolons let the remaining commands run when one fails, so each command gets its own
        // marker line.
        script += " 2>&1; echo \"@@status $?\"; ";
    }
    auto run = co_await runLoginShell(script, folder);
    std::vector<VerbAnswer> answers;
    std::size_t from = 0;
    while (true) {
        // The marker is 9 characters long. For "{}\n@@status 0\n" it is found at 3, the output is
        // the 3 characters before it, the number starts at 12 and the line ends at 13, so one
        // digit is read. The next search starts at 14.
        auto mark = run.output.find("@@status ", from);
        if (mark == std::string::npos) {
            break;
        }
        auto end = run.output.find('\n', mark);
        VerbAnswer answer;
        answer.output = run.output.substr(from, mark - from);
        answer.status = std::stoi(run.output.substr(mark + 9, end - mark - 9));
        answers.push_back(std::move(answer));
        from = end + 1;
    }
    // A non-fatal check, as this is a coroutine. It prints the whole raw output, which shows where
    // a shell stopped early.
    EXPECT_EQ(answers.size(), commands.size()) << run.output;
    // Gives callers one answer per command whatever happened, so they can index without checking.
    // Entries that were never filled keep the status -1.
    answers.resize(commands.size());
    co_return answers;
}

// Each test gets a new machine that already serves its socket and an empty working folder. Child
// processes find the machine through the process-wide served environment, so only one machine
// should serve at a time.
class MachineControlSocket : public ::testing::Test {
protected:
    MachineControlSocket() : machine(Machine::make()), installation(machine) {
        World::load(*machine, nlohmann::json::parse(editorOnlyWorld));
        // The process id keeps test programs running side by side apart, and the counter separates
        // the tests within one process.
        folder = std::filesystem::temp_directory_path() /
                 ("control-socket-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        socketPath = machine->serveControlSocket();
    }
    ~MachineControlSocket() override {
        // Serving stops before the folder is removed and before the members go, while the machine
        // is still complete.
        machine->stopServingControlSocket();
        std::filesystem::remove_all(folder);
    }

    // Returns copies in front-to-back order, so the first entry is the process's frontmost window
    // and the list does not change with the machine.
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
    // The script names this file by a relative path, so the launch succeeds only if `open`
    // resolves it against the child's working directory.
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
    // A document's window is named after the last part of its path or URL. The set is compared
    // whole, so the application's "Untitled" window would fail the test.
    EXPECT_EQ(titles, (std::set<std::string>{"notes.txt", "page"}));
}

// Opening a running application reopens it, as on a Mac: left without windows it opens its new window; with a
// window, or with documents to open, nothing more.
TEST_F(MachineControlSocket, OpenReopensARunningApplicationLeftWithoutWindows) {
    // A multiset keeps duplicates, so a second "Untitled" window opened by mistake would be seen.
    // An application that is not running counts as having no windows.
    auto titles = [&] {
        std::multiset<std::string> result;
        auto pid = machine->processForBundleIdentifier("com.example.editor");
        for (const auto& window : pid ? windowsOf(*pid) : std::vector<Window>{}) {
            result.insert(window.title);
        }
        return result;
    };
    // `open` can return before the application has finished reacting, so each script sleeps a
    // second on the machine's clock before the windows are counted.
    auto run = TestRuntime::run([&]() -> Task<ChildRun> {
        co_return co_await runLoginShell("open -b com.example.editor && machine sleep 1", folder);
    });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(titles().empty()) << "a launch opens only the application's own windows";

    // The first `open` finds the application running without windows and gets "Untitled"; the
    // second, by name, finds that window and must add nothing. Hence one title in the end and not
    // two.
    run = TestRuntime::run([&]() -> Task<ChildRun> {
        co_return co_await runLoginShell("open -b com.example.editor && machine sleep 1 && "
                                         "open -a Editor && machine sleep 1",
                                         folder);
    });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(titles(), std::multiset<std::string>{"Untitled"});

    // Leaves the application without windows again, so that only the document given next decides
    // what opens: "notes.txt" and no "Untitled" beside it.
    machine->closeWindow(windowsOf(*machine->processForBundleIdentifier("com.example.editor")).front().id);
    std::ofstream(folder / "notes.txt") << "text";
    run = TestRuntime::run([&]() -> Task<ChildRun> {
        co_return co_await runLoginShell("open -b com.example.editor notes.txt && machine sleep 1", folder);
    });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(titles(), std::multiset<std::string>{"notes.txt"});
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
        // Only a part of the text is compared, so the tool may print a prefix or further lines
        // around the complaint.
        EXPECT_NE(run.output.find(test.complaint), std::string::npos) << test.command << ": " << run.output;
    }
    // Also covers the case with the absent document: the application was found there, but it must
    // not be launched when a document can't be opened.
    EXPECT_FALSE(machine->processForBundleIdentifier("com.example.editor").has_value());
}

// The stand-in osascript runs the small AppleScript on the serving machine: a tell block launches the application
// and makes a window; results print as osascript prints them; anything else fails to compile.
// A stand-in tool run with exactly this environment: its status and what it (and whatever it started on the same
// output) printed, once all of them have ended.
VerbAnswer runToolAlone(const std::string& tool, const std::vector<std::string>& arguments,
                        std::vector<std::string> environment) {
    // argv and envp hold pointers into these strings, so both lists are complete before any
    // pointer is taken and stay unchanged until the child has been started. The environment is
    // taken by value for the same reason.
    std::vector<std::string> words{tool};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    int ends[2];
    // Both ends close on exec, so the child keeps only the copies that dup2 makes as its standard
    // output and error. A failed pipe gives the default answer with status -1.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    pid_t pid = 0;
    int failed = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    VerbAnswer answer;
    char buffer[4096];
    // The read ends only when nobody holds the write end any more: the parent has closed its own,
    // so that is when the tool and whatever inherited its output have ended. Reading comes before
    // waiting, since a child blocked on a full pipe would never exit.
    for (ssize_t count; failed == 0 && (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        answer.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(ends[0]);
    int raw = 0;
    // The status stays -1 when the tool could not be started or was ended by a signal, so neither
    // can pass for an ordinary exit.
    if (failed == 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) {
        answer.status = WEXITSTATUS(raw);
    }
    return answer;
}

// The simulated Mac ends with the program it runs in, and a restart's shell outlives it: `open` of that program's
// own bundle (by its path or its identifier) then starts the program again with the arguments it was started with,
// in the shell's environment less what the machine added for its children. Any other request still needs the
// machine, and a program that cannot be started is told.
TEST_F(MachineControlSocket, OpenOfTheProgramsOwnBundleStartsItAgainOnceItsMachineHasEnded) {
    // Copied while the fixture's machine serves, since the served environment has no value
    // otherwise.
    const auto tools = Foundation::servedChildEnvironment()->toolFolder;
    const auto bundle = (folder / "Host.app").string();
    std::filesystem::create_directories(bundle);
    const auto program = folder / "host program";
    // The script prints each thing the restart must get right. `${NAME-none}` prints "none" only
    // when the variable is unset, so a variable left behind with an empty value would be noticed.
    // The space in the file name and in the argument shows that neither is split into words.
    std::ofstream(program) << "#!/bin/sh\nprintf 'started with [%s]; socket %s; launch %s; path %s; kept %s\\n' "
                              "\"$*\" \"${DESKLOOM_MACHINE_SOCKET-none}\" \"${DESKLOOM_MACHINE_HOST_LAUNCH-none}\" "
                              "\"$PATH\" \"$KEPT\"\n";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    // The launch description is set on the machine first, then read back in the form in which
    // children receive it. The socket address names a file that does not exist, so to the tool the
    // machine has ended although the fixture still serves.
    auto environmentFor = [&](const std::string& executable) {
        machine->setHostLaunch({bundle, "com.example.Host", executable, {"/worlds/my world.json"}});
        auto launch = Foundation::servedChildEnvironment()->variables.at(Machine::hostLaunchVariable);
        return std::vector<std::string>{
            std::string(Simulator::MachineControlSocket::addressVariable) + "=" + (folder / "gone.sock").string(),
            std::string(Machine::hostLaunchVariable) + "=" + launch, "PATH=" + tools + ":/usr/bin:/bin",
            "KEPT=yes"};
    };
    // Both machine variables are gone and the tools folder has left PATH, while the rest of PATH
    // and the unrelated variable are unchanged.
    const std::string startedAgain =
        "started with [/worlds/my world.json]; socket none; launch none; path /usr/bin:/bin; kept yes\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string printed;
    };
    // The bundle is recognised with or without a trailing slash and by its identifier. The other
    // two requests name something else, need the machine and end with 69 because the socket cannot
    // be reached.
    const Case cases[] = {
        {{bundle}, 0, startedAgain},
        {{bundle + "/"}, 0, startedAgain},
        {{"-b", "com.example.Host"}, 0, startedAgain},
        {{"-b", "com.example.editor"}, 69, "open: cannot reach the simulated Mac: No such file or directory\n"},
        {{(folder / "Other.app").string()}, 69, "open: cannot reach the simulated Mac: No such file or directory\n"},
    };
    for (const auto& [arguments, status, printed] : cases) {
        SCOPED_TRACE(arguments.back());
        auto answer = runToolAlone(tools + "/open", arguments, environmentFor(program.string()));
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.output, printed);
    }
    // Here the bundle matches but its program does not exist, so the failure is about starting it
    // (status 1) and not about reaching the machine (status 69).
    auto missing = (folder / "missing").string();
    auto answer = runToolAlone(tools + "/open", {bundle}, environmentFor(missing));
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.output, "open: the application " + bundle + " cannot be opened: " + missing +
                                 ": No such file or directory\n");
}

TEST_F(MachineControlSocket, OsascriptRunsTheSmallAppleScriptOnTheMachine) {
    auto run = TestRuntime::run([&]() -> Task<ChildRun> {
        // The first three commands are chained with `&&`, so the count is taken only after the
        // window was made and had a second to appear. The last one follows a semicolon and sends
        // its error to standard output, so its failure and status are printed in any case. One
        // script comes through standard input instead of `-e`.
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
    // Checks values and order together: the count, the window's id as the machine knows it, then
    // the compile error. Its range 8:14 covers the word `dialog`, which starts after the 8
    // characters of "display " and is 6 long.
    EXPECT_EQ(run.output, "1\n" + std::to_string(windows[0].id) +
                              "\n8:14: syntax error: Expected end of line but found identifier. (-2741)\nstatus 1\n");
}

// Apple events as the Mac answers them: an application that is not running launches first and answers once it
// has (its launch takes its time); this program is asked, once per application, whether it may send it events
// (the prompt waits for the person's answer, given here through the socket); a denial fails with -1743; a hung
// application answers nothing, and the event times out; System Events sets a window's "AXFullScreen".
TEST_F(MachineControlSocket, AppleEventsWaitForTheLaunchAndTheConsentOfEachApplication) {
    // A machine of its own, because here the editor's consent must be undecided and its launch
    // must take time. It is installed over the fixture's for the length of the test.
    auto world = Machine::make();
    Machine::Installation installed(world);
    World::load(*world, nlohmann::json::parse(R"({
      "settings": {"automation": {"com.example.music": "denied", "com.example.mail": "granted",
                                  "com.apple.systemevents": "granted"}},
      "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}],
      "applications": [
        {"bundleIdentifier": "com.example.editor", "name": "Editor", "running": false, "launchDuration": 2,
         "windows": [{"title": "Draft", "frame": [[100, 120], [640, 480]]}]},
        {"bundleIdentifier": "com.example.music", "name": "Music"},
        {"bundleIdentifier": "com.example.mail", "name": "Mail",
         "windows": [{"title": "Inbox", "frame": [[200, 150], [600, 400]]}]}]
    })"));
    // The fixture's service ends first, so the children can only be given the address of the
    // machine that is started next.
    machine->stopServingControlSocket();
    world->serveControlSocket();
    AccessibilityBehaviour hung;
    hung.hung = true;
    // The mail application has its consent granted, so its failure can come only from not
    // answering.
    world->setAccessibilityBehaviour(*world->processForBundleIdentifier("com.example.mail"), hung);
    auto run = TestRuntime::run([&]() -> Task<ChildRun> {
        // As in the program, time moves only while a wait lets it: the script waits with the prompt on the
        // screens, as long as the person takes.
        RuntimeClockHold::hold();
        // The event is sent in the background because it blocks until the prompt is answered. The
        // loop polls for the prompt and sleeps on the machine's clock, which is what lets held
        // time move on and the launch proceed. The start time is printed last so that the fixed
        // lines keep their places.
        auto asked = co_await runLoginShell(
            "start=$(machine clock); "
            "osascript -e 'tell application \"Editor\" to count windows' > first 2>&1 & first=$!; "
            "until machine consent | grep -q '\"waiting\":1'; do machine sleep 0.25; done; "
            "machine consent; machine consent allow > /dev/null; wait $first; echo \"first $?\"; cat first; "
            "machine clock; echo \"$start\"",
            folder);
        // The remaining commands run with the clock free. They include an event that must time
        // out, which needs time to pass.
        RuntimeClockHold::release();
        auto rest = co_await runLoginShell(
            "osascript -e 'tell application id \"com.example.editor\" to id of front window'; "
            "osascript -e 'tell application \"Music\" to activate' 2>&1; "
            "osascript -e 'tell application \"Mail\" to count windows' 2>&1; "
            "osascript -e 'tell application \"System Events\"' -e 'tell process \"Editor\"' "
            "-e 'set value of attribute \"AXFullScreen\" of window 1 to true' -e 'end tell' -e 'end tell' && "
            "machine sleep 1 && "
            "osascript -e 'tell application \"System Events\" to value of attribute \"AXFullScreen\" of front "
            "window of process \"Editor\"'; machine consent",
            folder);
        asked.output += rest.output;
        co_return asked;
    });
    world->stopServingControlSocket();
    std::istringstream lines(run.output);
    std::vector<std::string> line;
    for (std::string each; std::getline(lines, each);) {
        line.push_back(each);
    }
    ASSERT_GE(line.size(), 10u) << run.output;
    // The prompt waited for Editor while it had launched.
    auto shown = nlohmann::json::parse(line[0]);
    EXPECT_EQ(shown["prompts"], nlohmann::json::array({"com.example.editor"}));
    EXPECT_EQ(shown["shown"]["target"], "com.example.editor");
    EXPECT_NE(shown["shown"]["message"].get<std::string>().find("control \u201CEditor\u201D"), std::string::npos);
    EXPECT_EQ(line[1], "first 0");
    EXPECT_EQ(line[2], "1");
    double ended = nlohmann::json::parse(line[3])["now"].get<double>();
    double started = nlohmann::json::parse(line[4])["now"].get<double>();
    EXPECT_GE(ended - started, 2.0) << "the launch took its time";
    auto editor = world->processForBundleIdentifier("com.example.editor");
    ASSERT_TRUE(editor.has_value());
    std::vector<Window> draft;
    for (const auto& window : world->windowsFrontToBack()) {
        if (window.owner == *editor) {
            draft.push_back(window);
        }
    }
    ASSERT_EQ(draft.size(), 1u);
    // Asked once: the second event to Editor goes without a prompt.
    EXPECT_EQ(line[5], std::to_string(draft[0].id));
    EXPECT_NE(line[6].find("execution error: Not authorized to send Apple events to Music. (-1743)"),
              std::string::npos)
        << line[6];
    EXPECT_NE(line[7].find("execution error: Mail got an error: AppleEvent timed out. (-1712)"), std::string::npos)
        << line[7];
    EXPECT_EQ(line[8], "true");
    // Asks the machine itself, so the value that the script read back on the line above is more
    // than an echo of what it set.
    EXPECT_TRUE(world->isWindowFullScreen(draft[0].id));
    // Still just the editor: the denied and the granted applications were settled without asking
    // anybody.
    EXPECT_EQ(nlohmann::json::parse(line[9])["prompts"], nlohmann::json::array({"com.example.editor"}));
    EXPECT_EQ(world->automation().permission("com.example.editor"), AutomationPermission::granted);
}

// A script run in this program, on its main thread (which draws the screens a prompt shows on), cannot wait for
// the person without a host that serves the screens meanwhile: an undecided application's event fails at once
// while the prompt stays, and the answer counts the next time.
TEST_F(MachineControlSocket, AScriptOnTheMainThreadIsRefusedUntilTheConsentIsGiven) {
    // Overrides the grant from the world, so that the first event has to ask.
    machine->automation().setPermission("com.example.editor", AutomationPermission::undecided);
    std::vector<std::string> results;
    TestRuntime::run([&]() -> Task<void> {
        // The first attempt is refused with -1744 while its prompt stays up; the prompt is then
        // answered, and the second attempt succeeds. Nothing inside the failed call waits for that
        // answer.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto script = NSAppleScript::initWithSource("tell application \"Editor\" to activate");
            // Declared inside the loop, so it is empty at the start of each attempt and an old
            // error can't be taken for a new one.
            std::optional<NSAppleScriptErrorInfo> error;
            script->executeAndReturnError(&error);
            results.push_back(error ? error->message + " " + std::to_string(error->number) : "done");
            if (attempt == 0) {
                EXPECT_EQ(machine->automation().shownPromptTarget(), std::optional<std::string>("com.example.editor"));
                machine->automation().answerPrompt(true);
            }
        }
        co_return;
    });
    EXPECT_EQ(results, (std::vector<std::string>{"Not authorized to send Apple events to Editor. -1744", "done"}));
}

// A child that waits on the machine's clock lets virtual time pass: 30 s cost no real wait.
TEST_F(MachineControlSocket, SleepWaitsOnTheMachinesClock) {
    // A second, real clock, to show that the 30 seconds below pass only on the runtime's clock.
    auto startedReal = std::chrono::steady_clock::now();
    auto run = TestRuntime::run([&]() -> Task<ChildRun> {
        auto start = Concurrency::Runtime::now();
        auto result = co_await runLoginShell("machine sleep 30 && echo woke", folder);
        EXPECT_GE(result.endedAt - start, Concurrency::seconds(30));
        // The upper limit shows that the clock stops soon after the child wakes and doesn't run
        // ahead while the shell ends.
        EXPECT_LT(result.endedAt - start, Concurrency::seconds(31));
        co_return result;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "woke\n");
    // 20 s leaves room for a slow shell start, yet a sleep of 30 real seconds would still fail.
    EXPECT_LT(std::chrono::steady_clock::now() - startedReal, std::chrono::seconds(20));
    // The wait must not leave a timer behind that could move the clock of later work.
    EXPECT_EQ(Concurrency::Runtime::pendingTimerCount(), 0u);
}

TEST_F(MachineControlSocket, OnlyItsOwnerReachesIt) {
    struct stat info {};
    ASSERT_EQ(::stat(std::filesystem::path(socketPath).parent_path().c_str(), &info), 0);
    // The folder's mode decides who can reach the socket: without search permission on the folder,
    // another user cannot open a path inside it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Another user is turned away: as root, a child that becomes "nobody" cannot be heard.
    if (::geteuid() == 0) {
        // The child leaves through `_exit` on each path, so it never runs the parent's test code
        // or exit handlers. Its status tells what happened: 0 for turned away, 1 for answered, 2
        // when it could not change its user.
        pid_t child = ::fork();
        if (child == 0) {
            if (::setuid(65534) != 0) {
                ::_exit(2);
            }
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
            // A refused connection is already the expected result. If it does connect, the child
            // still sends a request and looks for an answer.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                ::_exit(0);
            }
            const char request[] = "{\"verb\":\"open\",\"arguments\":[\"-b\",\"com.example.editor\"]}\n";
            // The size less one leaves out the string's final zero byte. MSG_NOSIGNAL turns a
            // connection closed by the other side into an error, where SIGPIPE would end the child
            // with no status of its own.
            [[maybe_unused]] auto sent = ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
            char answer[16];
            ::_exit(::recv(fd, answer, sizeof(answer), 0) > 0 ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Checked on the machine too, as the request could have taken effect without an answer
        // being sent.
        EXPECT_FALSE(machine->processForBundleIdentifier("com.example.editor").has_value());
    }
}

// A socket's folder left by a machine that ended without cleaning up (its lock free, or, from a build without locks,
// its socket refusing) goes when the next machine starts serving; live machines' folders stay, as do folders being
// made and what is not such a folder.
TEST_F(MachineControlSocket, StartingRemovesTheFoldersOfMachinesThatAreGoneAndKeepsLiveOnes) {
    namespace Folders = Simulator::ControlSocketFolders;
    // A short base path matters because `sun_path` holds only about a hundred bytes and the copies
    // below cut off whatever is longer. It is emptied first in case an earlier process with the
    // same id left it.
    auto base = std::filesystem::path("/tmp") / ("sweep-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    // Hides the fixture's `folder` within this test. The suffix "other" is the one that gives a
    // name without the prefix, for a folder that is not a machine's at all.
    auto folder = [&](const std::string& suffix) {
        auto path = base / (suffix == "other" ? std::string("other-folder") : std::string(Folders::prefix) + suffix);
        std::filesystem::create_directory(path);
        return path.string();
    };
    // A socket at `path`, listening or (closed at once) left behind.
    auto bindSocket = [](const std::string& path, bool listening) {
        // Closing a bound socket leaves its file behind, and connecting to that file is then
        // refused. That is how a machine that ended without cleaning up looks from outside.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
        if (listening) {
            ::listen(fd, 4);
            return fd;
        }
        ::close(fd);
        return -1;
    };
    // No lock and a socket that refuses: removed on the evidence of the socket alone.
    auto legacyGone = folder("aaaaaa");
    bindSocket(legacyGone + "/" + Folders::socketName, false);
    // Claiming and closing at once leaves a lock that nobody holds, as after a killed process, so
    // this folder must go.
    auto killed = folder("bbbbbb");
    ::close(Folders::claim(killed));
    bindSocket(killed + "/" + Folders::socketName, false);
    auto live = folder("cccccc");
    // The lock is held until the end of the test. The socket in this folder refuses connections,
    // so the folder stays only if the held lock counts for more than the socket.
    int liveLock = Folders::claim(live);
    ASSERT_GE(liveLock, 0);
    bindSocket(live + "/" + Folders::socketName, false);
    // Never claimed, but its socket listens, so the answer to a connection has to be enough to
    // keep it.
    auto legacyLive = folder("dddddd");
    int listening = bindSocket(legacyLive + "/" + Folders::socketName, true);
    // Has neither a lock nor a socket yet, the state between creating a folder and claiming it.
    // Removing it would break a machine that is just starting.
    auto beingMade = folder("eeeeee");
    auto other = folder("other");
    // Holds a dead socket like the first folder, so only its name without the prefix can save it.
    bindSocket(other + "/" + Folders::socketName, false);

    const char* previous = std::getenv("TMPDIR");
    // Copied into a string because `setenv` may invalidate the pointer that `getenv` returned.
    std::string kept = previous ? previous : "";
    ::setenv("TMPDIR", base.c_str(), 1);
    std::optional<std::string> served;
    {
        // The inner scope ends the socket's life before the last check, which expects its own
        // folder to be gone with it.
        Simulator::MachineControlSocket socket;
        // The sweep belongs to starting and looks in the folder TMPDIR names, so the variable
        // needs its changed value only for this call. It is put back before the checks, and unset
        // again if it was not set before.
        served = socket.start({});
        if (previous) {
            ::setenv("TMPDIR", kept.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // The socket lies in a folder of its own inside the base, hence two steps up.
        EXPECT_EQ(std::filesystem::path(*served).parent_path().parent_path(), base);
        EXPECT_FALSE(std::filesystem::exists(legacyGone));
        EXPECT_FALSE(std::filesystem::exists(killed));
        for (const auto& stays : {live, legacyLive, beingMade, other}) {
            EXPECT_TRUE(std::filesystem::exists(stays)) << stays;
        }
        EXPECT_TRUE(std::filesystem::exists(*served));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(*served).parent_path())) << "its own folder goes";
    ::close(liveLock);
    ::close(listening);
    std::filesystem::remove_all(base);
}

TEST_F(MachineControlSocket, ChildrenFindTheToolsOnlyWhileAMachineServes) {
    auto served = Foundation::servedChildEnvironment();
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->variables.at(Simulator::MachineControlSocket::addressVariable), socketPath);
    // An empty map stands for a child that gets no variables from the program; the two entries are
    // thus exactly what the machine adds.
    auto entries = *Foundation::childEnvironmentEntries(std::map<std::string, std::string>{});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::string(Simulator::MachineControlSocket::addressVariable) + "=" + socketPath);
    // Searching backwards from position 0 tests whether the text starts with the prefix. The tools
    // folder has to come first, so that its `open` is found before a system one of the same name.
    EXPECT_EQ(entries[1].rfind("PATH=" + served->toolFolder + ":", 0), 0u);

    machine->stopServingControlSocket();
    EXPECT_FALSE(Foundation::servedChildEnvironment().has_value());
    // Without a serving machine nothing is added: an unset environment stays unset and an empty
    // one stays empty.
    EXPECT_FALSE(Foundation::childEnvironmentEntries(std::nullopt).has_value());
    EXPECT_TRUE(Foundation::childEnvironmentEntries(std::map<std::string, std::string>{})->empty());
}

// The reads a driving test makes: displays, desktops, windows and applications as the machine has them.
TEST_F(MachineControlSocket, ReadsGiveDisplaysDesktopsWindowsAndApplications) {
    auto world = Machine::make();
    Machine::Installation installed(world);
    World::load(*world, nlohmann::json::parse(twoDisplayWorld));
    // One service ends before the other starts, so that the children are given the second
    // machine's address.
    machine->stopServingControlSocket();
    world->serveControlSocket();
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        // The commands' positions are the indexes used in `answers` below. The third gives a
        // display number and must list only that display's desktops.
        std::vector<Command> commands{Command{"displays"}, Command{"desktops"}, Command{"desktops", "2"},
                                      Command{"windows"}, Command{"processes"}};
        co_return co_await runVerbs(commands, folder);
    });
    world->stopServingControlSocket();
    for (const auto& answer : answers) {
        ASSERT_EQ(answer.status, 0) << answer.output;
    }
    auto displays = answers[0].json();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0]["id"], 1);
    EXPECT_EQ(displays[0]["primary"], true);
    EXPECT_EQ(displays[1]["frame"],
              (nlohmann::json{{"x", 1440}, {"y", 0}, {"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(displays[1]["primary"], false);

    auto desktops = answers[1].json();
    ASSERT_EQ(desktops.size(), 3u);
    EXPECT_EQ(desktops[1]["display"], 1);
    // The answer counts desktops from 0, unlike the world, so the world's current desktop 2 has
    // index 1 here.
    EXPECT_EQ(desktops[1]["index"], 1);
    EXPECT_EQ(desktops[1]["current"], true);
    EXPECT_EQ(desktops[0]["current"], false);
    EXPECT_EQ(desktops[1]["id"], displays[0]["currentDesktop"]);
    EXPECT_EQ(answers[2].json().size(), 1u);

    auto editor = world->processForBundleIdentifier("com.example.editor");
    ASSERT_TRUE(editor.has_value());
    // Stays null when no window has the title, which the fatal check after the loop catches before
    // any field is read.
    nlohmann::json draft;
    for (const auto& window : answers[3].json()) {
        if (window["title"] == "Draft") {
            draft = window;
        }
    }
    ASSERT_FALSE(draft.is_null()) << answers[3].output;
    EXPECT_EQ(draft["pid"], *editor);
    EXPECT_EQ(draft["owner"], "Editor");
    EXPECT_EQ(draft["bundle"], "com.example.editor");
    EXPECT_EQ(draft["frame"], (nlohmann::json{{"x", 100}, {"y", 120}, {"width", 640}, {"height", 480}}));
    EXPECT_EQ(draft["display"], 1);
    // A window names its desktops by id, the same ids that the desktops answer gives, so the two
    // reads can be joined.
    EXPECT_EQ(draft["desktops"], nlohmann::json::array({desktops[1]["id"]}));
    EXPECT_EQ(draft["minimized"], false);
    EXPECT_EQ(draft["fullScreen"], false);

    bool listed = false;
    for (const auto& process : answers[4].json()) {
        if (process["bundle"] == "com.example.editor") {
            listed = true;
            EXPECT_EQ(process["name"], "Editor");
            EXPECT_EQ(process["host"], false);
        }
    }
    EXPECT_TRUE(listed) << answers[4].output;
}

// Disturbances act on the machine as a person or the hardware would (a document saved under another name retitles
// its window, a permission is turned off in System Settings); an unplugged display plugs back as it was.
TEST_F(MachineControlSocket, DisturbancesMoveResizeAndCloseWindowsAndChangeDesktopsDisplaysAndApplications) {
    auto world = Machine::make();
    Machine::Installation installed(world);
    World::load(*world, nlohmann::json::parse(twoDisplayWorld));
    machine->stopServingControlSocket();
    world->serveControlSocket();
    auto editor = *world->processForBundleIdentifier("com.example.editor");
    auto draft = world->windowsFrontToBack();
    WindowID window = 0;
    for (const auto& each : draft) {
        // Keeps the id found so far when a title doesn't match; 0 after the loop means that the
        // window is not there.
        window = each.title == "Draft" ? each.id : window;
    }
    ASSERT_NE(window, 0u);
    // The world shows display 1's second desktop, so switching to the first is a real change.
    auto first = world->spaces(1).front().id;
    auto id = std::to_string(window);
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        // All seven run in one shell in this order, so the resize answers with the position that
        // the move has just set.
        std::vector<Command> commands{
            Command{"window", "move", id, "300", "200"}, Command{"window", "resize", id, "500", "400"},
            Command{"desktop", "add", "2"}, Command{"desktop", "switch", std::to_string(first)},
            Command{"display", "unplug", "2"}, Command{"window", "title", id, "Draft (renamed)"},
            Command{"privacy", "accessibility", "off"}};
        auto result = co_await runVerbs(commands, folder);
        // Lets the unplug and the other changes finish before the display is plugged in again; the
        // second sleep below does the same for the close and the quit.
        co_await Concurrency::sleep(Concurrency::seconds(5));
        std::vector<Command> later{Command{"display", "plug", "2"}, Command{"window", "close", id},
                                   Command{"app", "quit", "com.example.editor"}};
        auto more = co_await runVerbs(later, folder);
        result.insert(result.end(), more.begin(), more.end());
        co_await Concurrency::sleep(Concurrency::seconds(5));
        co_return result;
    });
    world->stopServingControlSocket();
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.status, 0) << answer.output;
    }
    EXPECT_EQ(answers[1].json()["frame"],
              (nlohmann::json{{"x", 300}, {"y", 200}, {"width", 500}, {"height", 400}}));
    EXPECT_EQ(world->currentSpace(1), first);
    EXPECT_EQ(answers[5].json()["title"], "Draft (renamed)");
    EXPECT_FALSE(world->settings().accessibilityTrusted);
    // The first batch filled indexes 0 to 6, so 7 is the plug command. It gives back the old id,
    // and the bounds below are those of the loaded world.
    EXPECT_EQ(answers[7].json()["id"], 2);
    ASSERT_TRUE(world->display(2).has_value());
    EXPECT_EQ(world->display(2)->bounds, CGRectMake(1440, 0, 1920, 1080));
    EXPECT_FALSE(world->window(window).has_value());
    // The process id was read before the quit, so this asks about that very process and not about
    // one with the same bundle.
    EXPECT_FALSE(world->process(editor).has_value());
}

// A window moved onto another display belongs to that display's current desktop, as on the Mac: when that
// display goes, the window comes along to the one left, never off every display.
TEST_F(MachineControlSocket, AWindowMovedOntoAnotherDisplayIsOnThatDisplaysDesktop) {
    auto world = Machine::make();
    Machine::Installation installed(world);
    World::load(*world, nlohmann::json::parse(twoDisplayWorld));
    machine->stopServingControlSocket();
    world->serveControlSocket();
    WindowID draft = 0;
    for (const auto& window : world->windowsFrontToBack()) {
        draft = window.title == "Draft" ? window.id : draft;
    }
    ASSERT_NE(draft, 0u);
    auto id = std::to_string(draft);
    // Read before the move: this is the desktop the window must join, though the move command
    // names only a point.
    auto rightDesktop = *world->currentSpace(2);
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        // Display 2 starts at x 1440, so at 1600 the window, 640 wide, lies wholly on it. The list
        // is read before the unplug and once more after it.
        std::vector<Command> moving{Command{"window", "move", id, "1600", "100"}, Command{"windows"},
                                    Command{"display", "unplug", "2"}};
        auto result = co_await runVerbs(moving, folder);
        co_await Concurrency::sleep(Concurrency::seconds(2));
        std::vector<Command> after{Command{"windows"}};
        auto more = co_await runVerbs(after, folder);
        result.insert(result.end(), more.begin(), more.end());
        co_return result;
    });
    world->stopServingControlSocket();
    for (const auto& answer : answers) {
        ASSERT_EQ(answer.status, 0) << answer.output;
    }
    auto listed = [&](const VerbAnswer& answer) {
        for (const auto& window : answer.json()) {
            if (window["id"] == draft) {
                return window;
            }
        }
        // A window that is not listed gives null. Reading its fields then gives null too, so the
        // comparisons fail with a message and don't crash.
        return nlohmann::json();
    };
    auto moved = listed(answers[1]);
    EXPECT_EQ(moved["display"], 2);
    EXPECT_EQ(moved["desktops"], nlohmann::json::array({rightDesktop}));
    auto unplugged = listed(answers[3]);
    EXPECT_EQ(unplugged["display"], 1) << answers[3].output;
    // Exactly one desktop, the current one of the display that is left; the old desktop must not
    // remain in the list.
    EXPECT_EQ(unplugged["desktops"], nlohmann::json::array({*world->currentSpace(1)}));
    EXPECT_EQ(unplugged["onScreen"], true);
}

// Pointer and keys enter as the hardware's events: a click at a point, typed text with Shift for capitals, a
// key with modifiers.
TEST_F(MachineControlSocket, PointerAndKeysAreTheMachinesInput) {
    std::vector<InputEvent> events;
    std::mutex eventsMutex;
    auto token = machine->input().addObserver([&](const InputEvent& event) {
        // The observer appends under the lock. The test reads the vector without it, but only
        // after the observer has been removed.
        std::lock_guard lock(eventsMutex);
        events.push_back(event);
    });
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        std::vector<Command> commands{
            Command{"pointer", "click", "320", "240"}, Command{"pointer", "right-click", "10", "20"},
            Command{"keys", "type", "Hi"}, Command{"keys", "press", "q", "command"}};
        co_return co_await runVerbs(commands, folder);
    });
    machine->input().removeObserver(token);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.status, 0) << answer.output;
    }
    std::vector<std::tuple<InputEventType, double, double, std::uint16_t, std::uint64_t>> seen;
    for (const auto& event : events) {
        // A click first moves the pointer to its place, and those moves would shift the expected
        // order, so they are left out.
        if (event.type != InputEventType::mouseMoved) {
            seen.emplace_back(event.type, event.location.x, event.location.y, event.keyCode,
                              event.modifierFlags & 0x1F0000);
        }
    }
    using E = InputEventType;
    std::vector<std::tuple<InputEventType, double, double, std::uint16_t, std::uint64_t>> expected{
        {E::leftMouseDown, 320, 240, 0, 0},
        {E::leftMouseUp, 320, 240, 0, 0},
        {E::rightMouseDown, 10, 20, 0, 0},
        {E::rightMouseUp, 10, 20, 0, 0}};
    // Fatal, because the next line takes the first four events and needs them to exist.
    ASSERT_GE(seen.size(), expected.size());
    // Compares only the four button events, which come first; key events may or may not follow
    // them. Equal places for press and release show that the pointer stayed put during a click.
    EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 4), expected);
    // The keys go to the front application (none here takes them, so they may not be heard): the machine's
    // keyboard remembers nothing held afterwards.
    EXPECT_EQ(machine->keyboard().heldModifierFlags(), 0u);
    // Counts characters and not key strokes, so the Shift needed for the capital is not part of
    // the 2.
    EXPECT_EQ(answers[2].json()["typed"], 2);
    EXPECT_EQ(answers[3].json()["keyCode"], 12);
    EXPECT_EQ(answers[3].json()["flags"], 0x100000);
}

// Bad requests are refused with the usage status and a line that says what is wrong; what names nothing on
// the machine fails with its cause.
TEST_F(MachineControlSocket, BadRequestsAreRefusedWithWhatIsWrong) {
    struct Case {
        std::vector<std::string> command;
        int status;
        std::string complaint;
    };
    // Status 64 goes with a request that is malformed by itself and 1 with a well-formed one that
    // the machine cannot meet. The resize to width 0 gets 64, so its size is rejected without a
    // word about the window. The escaped bytes are one accented letter in UTF-8.
    std::vector<Case> cases{
        {Command{"frobnicate"}, 64, "unknown verb: frobnicate"},
        {Command{"pointer", "move", "1"}, 64, "usage: pointer"},
        {Command{"pointer", "click", "a", "2"}, 64, "not a number for x: 'a'"},
        {Command{"keys", "press", "nosuchkey"}, 64, "not a number for key"},
        {Command{"keys", "press", "a", "hyper"}, 64, "unknown modifier 'hyper'"},
        {Command{"keys", "type", "caf\xc3\xa9"}, 64, "only ASCII text can be typed"},
        {Command{"window", "move", "999999", "1", "1"}, 1, "no window 999999"},
        {Command{"window", "resize", "1", "0", "10"}, 64, "usage: window"},
        {Command{"desktop", "remove", "424242"}, 1, "no desktop 424242"},
        {Command{"display", "plug", "7"}, 1, "was not unplugged here"},
        {Command{"app", "quit", "com.example.absent"}, 1, "no running application com.example.absent"},
        {Command{"wait", "soon", "1"}, 64, "usage: wait"},
        {Command{"wait", "idle", "-1"}, 64, "a timeout lies between"},
        {Command{"find", "AXButton"}, 64, "usage: find"},
        {Command{"consent", "allow"}, 1, "no prompt is waiting"},
        {Command{"consent", "maybe"}, 64, "usage: consent"},
        {Command{"heap", "now"}, 64, "usage: heap"},
        {Command{"window", "title", "1"}, 64, "usage: window"},
        {Command{"privacy", "accessibility", "maybe"}, 64, "usage: privacy"},
        {Command{"appearance", "auto"}, 64, "usage: appearance"},
    };
    std::vector<std::vector<std::string>> commands;
    for (const auto& test : cases) {
        commands.push_back(test.command);
    }
    // All commands share one shell and one machine, which works because none of them should change
    // anything.
    auto answers = TestRuntime::run(
        [&]() -> Task<std::vector<VerbAnswer>> { co_return co_await runVerbs(commands, folder); });
    // Answers line up with cases by position, and there is one for each case even if the shell
    // ended early.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(answers[index].status, cases[index].status)
            << cases[index].command[0] << ": " << answers[index].output;
        EXPECT_NE(answers[index].output.find(cases[index].complaint), std::string::npos)
            << cases[index].command[0] << ": " << answers[index].output;
    }
}

// `help` lists every verb with its usage, each of them served (a request without arguments is answered by the verb,
// not refused as unknown), and one verb on its own.
TEST_F(MachineControlSocket, HelpListsEveryVerbWithItsUsage) {
    // The usage and summary given here are what `help` prints for the host's verb, so it has to
    // appear in the list beside the machine's own.
    setHostControlVerb("picture", [](const auto&, auto reply) { reply->answer({0, "{}\n", {}}); },
                       "picture <path>", "a host's own verb");
    // Called once more after the verb has been registered, although the fixture already serves.
    machine->serveControlSocket();
    auto help = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        std::vector<Command> commands{Command{"help"}, Command{"help", "window"}, Command{"help", "nothing"}};
        co_return co_await runVerbs(commands, folder);
    });
    ASSERT_EQ(help[0].status, 0) << help[0].output;
    std::vector<std::string> listed;
    std::istringstream lines(help[0].output);
    for (std::string line; std::getline(lines, line);) {
        // "  <verb> <usage…>" lines; summaries are indented further.
        if (line.rfind("  ", 0) == 0 && line.rfind("      ", 0) != 0) {
            // For a line such as "  window move" the next space after position 2 is at 8, so 6
            // characters are taken: "window".
            listed.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    for (const char* verb : {"help", "pointer", "keys", "displays", "desktops", "windows", "processes", "elements",
                             "find", "clock", "heap", "window", "app", "desktop", "display", "privacy", "consent",
                             "appearance", "files", "notifications", "wait", "sleep", "open", "osascript", "picture"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), verb), listed.end()) << verb << " is not listed";
    }
    std::vector<Command> bare;
    for (const auto& verb : listed) {
        // These four are left out of the run without arguments. `osascript`, for one, takes its
        // script from standard input when no `-e` is given.
        if (verb != "wait" && verb != "sleep" && verb != "open" && verb != "osascript") {
            bare.push_back(Command{verb});
        }
    }
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> { co_return co_await runVerbs(bare, folder); });
    // An empty handler removes the verb. It was registered through a free function and not on this
    // fixture's machine, so it must not be left for the tests that follow.
    setHostControlVerb("picture", {});
    for (std::size_t index = 0; index < bare.size(); ++index) {
        // Any complaint but this one is fine: a verb that answers with its usage has been found
        // and served.
        EXPECT_EQ(answers[index].output.find("unknown verb"), std::string::npos) << bare[index][0];
    }
    EXPECT_EQ(help[1].status, 0);
    EXPECT_NE(help[1].output.find("window move <id> <x> <y>"), std::string::npos) << help[1].output;
    EXPECT_NE(help[1].output.find("fullscreen <id> [on|off]"), std::string::npos) << help[1].output;
    // Help for one verb must not print the others, so the name of another verb may not occur in
    // it.
    EXPECT_EQ(help[1].output.find("pointer"), std::string::npos) << help[1].output;
    EXPECT_EQ(help[2].status, 1);
    EXPECT_NE(help[2].output.find("help: no verb nothing"), std::string::npos) << help[2].output;
}

// The heap the serving process's allocations hold: a block taken between two reads shows in full, and is gone
// from the count once let go (under the address sanitizer too, whose quarantine keeps the freed block's memory).
TEST_F(MachineControlSocket, HeapTellsWhatTheServingProcessesAllocationsHold) {
    std::string counter;
    // Each call runs a child of its own, but the number describes this test process, which is the
    // one that serves. The name of the counter is kept aside for the last check.
    auto heap = [&] {
        auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
            std::vector<Command> commands{Command{"heap"}};
            co_return co_await runVerbs(commands, folder);
        });
        EXPECT_EQ(answers[0].status, 0) << answers[0].output;
        auto answer = answers[0].json();
        counter = answer.value("counter", "");
        return answer.at("allocated").get<double>();
    };
    // 32 MiB, or 33,554,432 bytes, large enough to stand out from whatever the runtime and the
    // child's request allocate between two reads.
    constexpr std::size_t blockSize = 32 << 20;
    double before = heap();
    std::vector<char> block(blockSize, 1);
    double held = heap();
    // Uses the block after the second read, so it has to exist until then.
    EXPECT_EQ(block.back(), 1);
    // Swapping with an empty vector frees the memory, whereas `clear` would keep the capacity and
    // the third read would show no drop.
    std::vector<char>().swap(block);
    double after = heap();
    // About 31.9 million bytes must show. The remaining 5 % allows for other allocations that come
    // or go between the reads.
    EXPECT_GT(held - before, 0.95 * blockSize);
    EXPECT_GT(held - after, 0.95 * blockSize);
    EXPECT_TRUE(counter == "sanitizer" || counter == "malloc") << counter;
}

// Waits end when their condition holds, on the machine's clock (seconds of it cost no real wait), or time out
// at their deadline and say so.
TEST_F(MachineControlSocket, WaitsEndWhenTheConditionHoldsOrTimeOutAtTheDeadline) {
    // The window belongs to the host process, where the timers below can add an element, change it
    // and remove it again.
    auto host = machine->hostPID();
    WindowSpec spec;
    spec.title = "Panel";
    spec.bounds = CGRectMake(50, 60, 300, 200);
    auto window = machine->createWindow(host, spec);
    auto windowElement = machine->windowElement(window);
    ASSERT_TRUE(windowElement.has_value());
    double startSeconds = 0;
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        auto start = Concurrency::Runtime::now();
        // The answers give times on the machine's clock, counted from its origin, so the start is
        // kept in the same form to be subtracted later.
        startSeconds = Concurrency::toSeconds(start.sinceOrigin);
        // Filled by the timer at 2 s and read by those at 3 s and 4 s, so they must fire in that
        // order. It is captured by reference and lives until the commands have ended, after the
        // last timer.
        std::optional<ElementID> button;
        // The button appears after 2 s, is enabled at 3 s and goes at 4 s; a notification is posted at 5 s; a
        // burst of timers keeps the machine busy until 7 s.
        Concurrency::Runtime::scheduleTimer(start + Concurrency::seconds(2), [&] {
            CGPoint position = CGPointMake(70, 100);
            CGSize size = CGSizeMake(80, 24);
            button = machine->addAccessibilityElement(
                host, *windowElement,
                {{"AXRole", CFValue("AXButton")},
                 {"AXTitle", CFValue("Save")},
                 {"AXEnabled", CFValue(false)},
                 {"AXPosition", CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &position))},
                 {"AXSize", CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &size))}});
        });
        Concurrency::Runtime::scheduleTimer(start + Concurrency::seconds(3), [&] {
            machine->setAccessibilityAttribute(host, *button, "AXEnabled", CFValue(true));
        });
        Concurrency::Runtime::scheduleTimer(start + Concurrency::seconds(4),
                                            [&] { machine->removeAccessibilityElement(host, *button); });
        Concurrency::Runtime::scheduleTimer(start + Concurrency::seconds(5), [] {
            Foundation::NotificationCenter::defaultCenter().post("ControlSocketTestPing");
        });
        for (int step = 1; step <= 10; ++step) {
            // Empty timers at 5.2, 5.4 and so on up to 7.0 s. They do nothing, but a pending timer
            // counts as work for `wait idle`.
            Concurrency::Runtime::scheduleTimer(start + Concurrency::seconds(5 + 0.2 * step), [] {});
        }
        // Each wait starts where the one before it ended: 2 s for the button, 3 s enabled, 4 s
        // gone, 5 s posted, 7 s idle. The wait for "Missing" then gives up at 8.5 s. `find` runs
        // between the first two waits, while the button exists but is still disabled.
        std::vector<Command> commands{
            Command{"wait", "element", "10", "Save", "AXButton"},
            Command{"find", "AXButton", "Save"},
            Command{"wait", "enabled", "10", "Save"},
            Command{"wait", "no-element", "10", "Save"},
            Command{"wait", "notification", "10", "ControlSocketTestPing"},
            Command{"wait", "idle", "10"},
            Command{"wait", "element", "1.5", "Missing"},
            Command{"wait", "time", "2"},
            Command{"clock"},
            Command{"wait", "notification", "1", "ControlSocketTestPing", std::to_string(startSeconds)},
            Command{"notifications", std::to_string(startSeconds + 4)}};
        co_return co_await runVerbs(commands, folder);
    });
    // When each wait ended, in seconds from the start.
    auto at = [&](std::size_t index) {
        const auto& output = answers[index].output;
        // Takes only the first line as JSON, because a wait that timed out prints its message as
        // well and the shell has mixed that into the output.
        return nlohmann::json::parse(output.substr(0, output.find('\n')))["at"].get<double>() - startSeconds;
    };
    struct Expected {
        std::size_t index;
        int status;
        double earliest;
        double latest;
    };
    // Fields are index, status, earliest and latest second. Most waits may end up to 0.2 s late,
    // but the notification carries the moment it was posted and so has to be exactly 5.0.
    std::vector<Expected> waits{{0, 0, 2.0, 2.2}, {2, 0, 3.0, 3.2}, {3, 0, 4.0, 4.2},
                                {4, 0, 5.0, 5.0}, {5, 0, 7.0, 7.2}, {6, 1, 8.5, 8.7}};
    for (const auto& wait : waits) {
        EXPECT_EQ(answers[wait.index].status, wait.status)
            << wait.index << ": " << answers[wait.index].output;
        EXPECT_GE(at(wait.index), wait.earliest) << wait.index;
        EXPECT_LE(at(wait.index), wait.latest) << wait.index;
    }
    ASSERT_EQ(answers[1].status, 0) << answers[1].output;
    auto found = answers[1].json();
    // One match only, so the search by role and title found nothing besides the button.
    ASSERT_EQ(found.size(), 1u) << answers[1].output;
    EXPECT_EQ(found[0]["frame"], (nlohmann::json{{"x", 70}, {"y", 100}, {"width", 80}, {"height", 24}}));
    EXPECT_EQ(found[0]["enabled"], false);
    EXPECT_NE(answers[6].output.find("wait: timed out after 1.5 s waiting for an element titled 'Missing'"),
              std::string::npos)
        << answers[6].output;
    EXPECT_EQ(answers[7].status, 0) << answers[7].output;
    EXPECT_EQ(answers[8].json()["virtual"], true);
    // Asked after it was posted, a notification since a given time is found at once.
    EXPECT_EQ(answers[9].status, 0) << answers[9].output;
    // The wait took no virtual time: it ended at the moment the `clock` command before it had
    // read.
    EXPECT_NEAR(at(9), answers[8].json()["now"].get<double>() - startSeconds, 1e-6);
    ASSERT_EQ(answers[10].status, 0) << answers[10].output;
    auto posted = answers[10].json();
    // Asked for everything since 4 s, the answer holds just the one notification posted at 5 s.
    ASSERT_EQ(posted.size(), 1u) << answers[10].output;
    EXPECT_EQ(posted[0]["name"], "ControlSocketTestPing");
    EXPECT_NEAR(posted[0]["at"].get<double>() - startSeconds, 5.0, 1e-6);
    machine->closeWindow(window);
}

// A consent prompt the program caused waits for the person's answer, which a test gives through the socket.
TEST_F(MachineControlSocket, AConsentPromptIsAnsweredThroughTheSocket) {
    // Without this the world's grant would answer at once and no prompt would appear.
    machine->automation().setPermission("com.example.editor", AutomationPermission::undecided);
    std::optional<AutomationConsent::Answer> decided;
    // The call blocks until somebody answers, so it gets a thread of its own while this one runs
    // the commands that give the answer.
    std::thread asking([&] { decided = machine->automation().determine("com.example.editor", true); });
    // Waits until the prompt is really up. Otherwise `consent` could report none, and `consent
    // allow` would fail because nothing was waiting.
    while (machine->automation().waitingPromptCount() == 0) {
        std::this_thread::yield();
    }
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        std::vector<Command> commands{Command{"consent"}, Command{"consent", "allow"}};
        co_return co_await runVerbs(commands, folder);
    });
    // `decided` is written by the other thread, so it may be read only after the join.
    asking.join();
    ASSERT_EQ(answers[0].status, 0) << answers[0].output;
    EXPECT_EQ(answers[0].json()["waiting"], 1);
    EXPECT_EQ(answers[0].json()["prompts"], nlohmann::json::array({"com.example.editor"}));
    EXPECT_EQ(answers[1].status, 0) << answers[1].output;
    EXPECT_EQ(decided, AutomationConsent::Answer::granted);
    EXPECT_EQ(machine->automation().permission("com.example.editor"), AutomationPermission::granted);
}

// The system's appearance is read and chosen as in System Settings; a change tells every program, once.
TEST_F(MachineControlSocket, TheAppearanceIsReadAndChosenAsInSystemSettings) {
    int told = 0;
    auto& center = Foundation::NotificationCenter::distributedCenter();
    // The distributed center outlives this test and the observer refers to a local counter, so it
    // is removed by its token further down.
    auto token = center.addObserver("AppleInterfaceThemeChangedNotification", nullptr,
                                    [&](const Foundation::Notification&) { ++told; });
    std::vector<Machine::Appearance> seen;
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        std::vector<Command> commands{Command{"appearance"}, Command{"appearance", "dark"},
                                      Command{"appearance", "dark"}};
        auto result = co_await runVerbs(commands, folder);
        // Read between the two batches, because by the end the machine is back to light and the
        // dark phase could no longer be seen.
        seen.push_back(machine->appearance());
        std::vector<Command> back{Command{"appearance", "light"}};
        auto more = co_await runVerbs(back, folder);
        result.insert(result.end(), more.begin(), more.end());
        seen.push_back(machine->appearance());
        co_return result;
    });
    center.removeObserver(token);
    ASSERT_EQ(answers.size(), 4u);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.status, 0) << answer.output;
    }
    EXPECT_EQ(answers[0].json()["appearance"], "light");
    EXPECT_EQ(answers[1].json()["appearance"], "dark");
    EXPECT_EQ(answers[3].json()["appearance"], "light");
    EXPECT_EQ(seen, (std::vector<Machine::Appearance>{Machine::Appearance::dark, Machine::Appearance::light}));
    // The same choice twice is one change.
    EXPECT_EQ(told, 2);
}

// The host program adds verbs of its own (a picture of the screens); they never replace the machine's.
TEST_F(MachineControlSocket, HostVerbsAreServedBesideTheMachinesOwn) {
    auto hostVerb = [](const Simulator::MachineControlSocket::Request& request,
                       std::shared_ptr<Simulator::MachineControlSocket::PendingReply> reply) {
        // The reply repeats the verb, so a test can tell from the text that the host's handler has
        // answered.
        reply->answer({0, "host " + request.verb + "\n", {}});
    };
    setHostControlVerb("picture", hostVerb);
    // Uses the name of a verb the machine has itself, to see which of the two answers.
    setHostControlVerb("windows", hostVerb);
    machine->serveControlSocket();
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        std::vector<Command> commands{Command{"picture"}, Command{"windows"}};
        co_return co_await runVerbs(commands, folder);
    });
    // Both registrations are removed again, as they are not tied to this fixture's machine.
    setHostControlVerb("picture", {});
    setHostControlVerb("windows", {});
    EXPECT_EQ(answers[0].status, 0);
    EXPECT_EQ(answers[0].output, "host picture\n");
    EXPECT_EQ(answers[1].status, 0);
    // The machine's own verb answers with a JSON array. The host's line "host windows" would not
    // even parse.
    EXPECT_TRUE(answers[1].json().is_array()) << answers[1].output;
}

// The program's hold on a virtual clock: while held, time stands still between requests; a wait lets it move
// and takes the hold back before it answers.
// A decoration that keeps moving (ambient timers, a tenth of a second apart) leaves the machine idle once the
// work is done; the same timers standing for work keep it busy until the wait gives up.
TEST_F(MachineControlSocket, WaitingForIdleLooksPastAmbientTimersButNotPastWork) {
    // The same chain of timers runs twice, and only the way it is scheduled differs, so the two
    // results differ for that reason alone.
    for (const bool ambient : {true, false}) {
        SCOPED_TRACE(ambient ? "ambient" : "work");
        struct Chain {
            bool ambient;
            std::atomic<bool> stopped{false};
            std::atomic<int> steps{0};
            // Each firing schedules the next one, and the closure holds a shared pointer to the
            // chain, so the chain lives as long as a timer for it is pending. The next time is
            // counted from the planned one and not from the clock, which keeps the steps exactly
            // 100 ms apart.
            void next(const std::shared_ptr<Chain>& self, Concurrency::Instant at) {
                auto fire = [self, at] {
                    // Once the flag is set, the firing that is still pending does nothing and
                    // schedules nothing, so the chain ends by itself.
                    if (!self->stopped) {
                        ++self->steps;
                        self->next(self, at + Concurrency::milliseconds(100));
                    }
                };
                if (ambient) {
                    Concurrency::Runtime::scheduleAmbientTimer(at, std::move(fire));
                } else {
                    Concurrency::Runtime::scheduleTimer(at, std::move(fire));
                }
            }
        };
        auto chain = std::make_shared<Chain>();
        chain->ambient = ambient;
        double startSeconds = 0;
        auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
            auto start = Concurrency::Runtime::now();
            startSeconds = Concurrency::toSeconds(start.sinceOrigin);
            chain->next(chain, start + Concurrency::milliseconds(100));
            // Work goes on until 2 s.
            for (int step = 1; step <= 10; ++step) {
                Concurrency::Runtime::scheduleTimer(start + Concurrency::seconds(0.2 * step), [] {});
            }
            std::vector<Command> commands{Command{"wait", "idle", "4"}};
            auto answered = co_await runVerbs(commands, folder);
            // Stops the chain after the answer has arrived. Left running, it would go on
            // scheduling timers for as long as the runtime runs.
            chain->stopped = true;
            co_return answered;
        });
        const auto& output = answers.at(0).output;
        // The first line holds the JSON; when the wait gives up, its message follows on another
        // line.
        const double at = nlohmann::json::parse(output.substr(0, output.find('\n')))["at"].get<double>() - startSeconds;
        if (ambient) {
            EXPECT_EQ(answers[0].status, 0) << output;
            // Not before 2.0 s, when the last work timer fires, and hardly later, although a
            // decoration timer is always pending.
            EXPECT_GE(at, 2.0);
            EXPECT_LE(at, 2.2);
            // Firings at 0.1, 0.2 and so on up to 1.9 s make 19 before the work ends, so the clock
            // did run them and did not skip them.
            EXPECT_GE(chain->steps, 19) << "the decoration moved on meanwhile";
        } else {
            EXPECT_EQ(answers[0].status, 1) << output;
            // With ordinary timers the next one is never more than 100 ms away, so the machine is
            // never idle and the wait runs its full 4 s.
            EXPECT_NEAR(at, 4.0, 0.01);
        }
    }
}

TEST_F(MachineControlSocket, TheClockHoldLetsTimeMoveOnlyInsideAWait) {
    bool fired = false;
    auto answers = TestRuntime::run([&]() -> Task<std::vector<VerbAnswer>> {
        // Held before the start is read, so that no time can pass between the two.
        RuntimeClockHold::hold();
        auto start = Concurrency::Runtime::now();
        Concurrency::Runtime::scheduleTimer(start + Concurrency::seconds(1), [&] { fired = true; });
        std::vector<Command> first{Command{"clock"}};
        auto before = co_await runVerbs(first, folder);
        EXPECT_FALSE(fired);
        // A whole shell with a request ran meanwhile, yet the clock has not moved, so the timer
        // due at 1 s could not fire.
        EXPECT_EQ(Concurrency::Runtime::now(), start);
        std::vector<Command> then{Command{"wait", "time", "3"}, Command{"clock"}};
        auto waited = co_await runVerbs(then, folder);
        EXPECT_TRUE(fired);
        // Exactly 3 s: time stands still again before the wait answers, so the `clock` command and
        // the end of the shell add nothing.
        EXPECT_EQ(Concurrency::Runtime::now() - start, Concurrency::seconds(3));
        // Each hold needs its release. The check after the run makes sure that none is left to
        // stop the clock for later tests.
        RuntimeClockHold::release();
        before.insert(before.end(), waited.begin(), waited.end());
        co_return before;
    });
    EXPECT_FALSE(RuntimeClockHold::isHeld());
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.status, 0) << answer.output;
    }
}

} // namespace MachineControlSocketTests
