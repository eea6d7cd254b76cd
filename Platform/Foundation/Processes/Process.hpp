#pragma once

#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Processes/FileHandle.hpp"
#include "Platform/Foundation/Processes/Pipe.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Foundation {

// A child process, started with `posix_spawn` in a process group of its own. Configure the public fields,
// then `run()`. One thread per child waits for its exit (blocked in the kernel, no polling), then calls the
// termination handler once. While the child runs it holds a runtime activity, so virtual time does not jump
// past real work. A running process keeps itself alive until its handler has run.
class Process : public std::enable_shared_from_this<Process> {
public:
    enum class TerminationReason { exit = 1, uncaughtSignal = 2 };
    // Inherit the parent's stream (monostate), a file handle (or the null device), or a pipe.
    using StandardIO = std::variant<std::monostate, FileHandle, Pipe>;

    static std::shared_ptr<Process> make();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    std::optional<URL> executableURL;
    std::vector<std::string> arguments;
    // Nothing inherits the parent's environment; a map replaces it entirely. While a simulated Mac serves, its
    // stand-in tools come first on the search path either way (see ServedChildEnvironment.hpp).
    std::optional<std::map<std::string, std::string>> environment;
    std::optional<URL> currentDirectoryURL;
    StandardIO standardInput;
    StandardIO standardOutput;
    StandardIO standardError;

    // Called once, on the waiting thread, after the child has exited; may be set or cleared at any time
    // before.
    void setTerminationHandler(std::function<void(Process&)> handler);

    // Throws `CocoaError` when the program or the working folder is missing or cannot be started; a process
    // runs once.
    void run();

    bool isRunning() const;
    // 0 before launch.
    int processIdentifier() const;
    // The exit status, or the number of the signal that ended the child; 0 until it has ended.
    int terminationStatus() const;
    TerminationReason terminationReason() const;

    // SIGTERM to the child's whole process group, while the child has not been reaped.
    void terminate();
    // SIGKILL to the whole group: ends the child and everything it started that stayed in its group.
    void kill();
    void sendSignal(int signal);

    // Blocks until the child has exited and its termination handler has returned (at once from the handler).
    void waitUntilExit();

    // Lets virtual time pass while a process of the group a child leads (`waitingProcess`) waits on the
    // runtime's clock (a machine's timed answer): the child holds no activity until the returned handle goes, or
    // until a signal sent through `sendSignal` is ending the child or that process. Null when no running child
    // of ours leads that group.
    static std::shared_ptr<void> parkActivity(int processGroup, int waitingProcess);

private:
    struct State;
    static void unregisterRunningGroup(int pid);

    Process();
    static void awaitExit(std::shared_ptr<Process> self, std::shared_ptr<State> state,
                          Concurrency::ActivityToken& activity);

    // Shared with the waiting thread, which lets go of the process itself before it reports the exit, so that
    // a caller of `waitUntilExit` finds the process (and its pipes) held only by its own references.
    std::shared_ptr<State> state_;
};

} // namespace Foundation
