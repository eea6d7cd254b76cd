#include "Platform/Foundation/Processes/Process.hpp"

#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Processes/ServedChildEnvironment.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Foundation {
namespace {

// Owns the spawn attributes and file actions for one launch.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int descriptorOf(const FileHandle& handle) {
    int fd = handle.fileDescriptor();
    if (fd < 0) {
        throw CocoaError(CocoaError::Code::fileReadUnknown, std::nullopt, EBADF);
    }
    return fd;
}

void connect(SpawnSetup& setup, const Process::StandardIO& io, int target, bool childReads) {
    if (const auto* handle = std::get_if<FileHandle>(&io)) {
        if (handle->isNullDevice()) {
            posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                             childReads ? O_RDONLY : O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&setup.actions, descriptorOf(*handle), target);
        }
    } else if (const auto* pipe = std::get_if<Pipe>(&io)) {
        const FileHandle& end = childReads ? pipe->fileHandleForReading() : pipe->fileHandleForWriting();
        posix_spawn_file_actions_adddup2(&setup.actions, descriptorOf(end), target);
    }
}

// The parent's copy of the child's end goes, so the parent sees end of file once the child is done.
void closeChildEnd(const Process::StandardIO& io, bool childReads) {
    if (const auto* pipe = std::get_if<Pipe>(&io)) {
        (childReads ? pipe->fileHandleForReading() : pipe->fileHandleForWriting()).close();
    }
}

CocoaError launchError(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return CocoaError(CocoaError::Code::fileNoSuchFile, path, error);
    case EACCES:
    case EPERM:
        return CocoaError(CocoaError::Code::fileReadNoPermission, path, error);
    default:
        return CocoaError(CocoaError::Code::executableNotLoadable, path, error);
    }
}

// Whether `signal` ends the process: a fatal signal it neither blocks, ignores nor handles (as the kernel
// reports it). A process that is already gone counts as ended.
bool signalEndsProcess(int pid, int signal) {
    if (signal == SIGKILL) {
        return true;
    }
    switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return false;
    default:
        break;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) {
        return true;
    }
    std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    std::string line;
    while (std::getline(status, line)) {
        for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
            if (line.rfind(field, 0) == 0 && (std::stoull(line.substr(std::strlen(field)), nullptr, 16) & bit) != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

struct Process::State {
    std::mutex mutex;
    std::condition_variable finishedCondition;
    std::function<void(Process&)> terminationHandler;
    int pid = 0;
    bool launched = false;
    bool reaped = false;
    bool finished = false;
    int terminationStatus = 0;
    TerminationReason terminationReason = TerminationReason::exit;
    std::thread::id waiterThread;
    // Waits of the child's group on the runtime's clock, by the waiting process; while any is open the child
    // holds no activity. A wait whose process a signal is ending no longer counts (its end is on its way), and
    // neither does any once a signal is ending the child itself.
    std::map<std::uint64_t, int> parks;
    std::set<std::uint64_t> endingParks;
    std::uint64_t nextPark = 1;
    bool endingBySignal = false;
    // Whether the activity of the child is given back now.
    bool activitySuspended = false;

    void updateActivityLocked() {
        bool suspend = !reaped && !endingBySignal && parks.size() > endingParks.size();
        if (suspend != activitySuspended) {
            activitySuspended = suspend;
            if (suspend) {
                Concurrency::Runtime::endActivity();
            } else {
                Concurrency::Runtime::beginActivity();
            }
        }
    }
};

namespace {

struct RunningGroups {
    std::mutex mutex;
    std::map<int, std::weak_ptr<void>> states;
};

RunningGroups& runningGroups() {
    static RunningGroups groups;
    return groups;
}

} // namespace

void Process::unregisterRunningGroup(int pid) {
    auto& groups = runningGroups();
    std::lock_guard lock(groups.mutex);
    groups.states.erase(pid);
}

std::shared_ptr<void> Process::parkActivity(int processGroup, int waitingProcess) {
    std::shared_ptr<State> state;
    {
        auto& groups = runningGroups();
        std::lock_guard lock(groups.mutex);
        auto found = groups.states.find(processGroup);
        if (found != groups.states.end()) {
            state = std::static_pointer_cast<State>(found->second.lock());
        }
    }
    if (!state) {
        return nullptr;
    }
    std::uint64_t park = 0;
    {
        std::lock_guard lock(state->mutex);
        if (state->reaped) {
            return nullptr;
        }
        park = state->nextPark++;
        state->parks[park] = waitingProcess;
        state->updateActivityLocked();
    }
    return std::shared_ptr<void>(nullptr, [state, park](void*) {
        std::lock_guard lock(state->mutex);
        state->parks.erase(park);
        state->endingParks.erase(park);
        state->updateActivityLocked();
    });
}

Process::Process() : state_(std::make_shared<State>()) {
}

std::shared_ptr<Process> Process::make() {
    return std::shared_ptr<Process>(new Process());
}

void Process::setTerminationHandler(std::function<void(Process&)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->terminationHandler = std::move(handler);
}

void Process::run() {
    std::unique_lock lock(state_->mutex);
    if (state_->launched) {
        throw std::logic_error("Process::run: the process has already been launched");
    }
    if (!executableURL || !executableURL->isFileURL()) {
        throw CocoaError(CocoaError::Code::fileNoSuchFile,
                         executableURL ? executableURL->absoluteString() : "");
    }
    std::string path = servedExecutablePath(executableURL->path());
    if (currentDirectoryURL) {
        struct stat info {};
        if (::stat(currentDirectoryURL->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw CocoaError(CocoaError::Code::fileNoSuchFile, currentDirectoryURL->path(), ENOENT);
        }
    }

    std::vector<std::string> argumentStorage;
    argumentStorage.reserve(arguments.size() + 1);
    argumentStorage.push_back(path);
    argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentStorage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    auto environmentStorage = childEnvironmentEntries(environment);
    std::vector<char*> envp;
    if (environmentStorage) {
        for (auto& entry : *environmentStorage) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }

    SpawnSetup setup;
    connect(setup, standardInput, STDIN_FILENO, true);
    connect(setup, standardOutput, STDOUT_FILENO, false);
    connect(setup, standardError, STDERR_FILENO, false);
    if (currentDirectoryURL) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, currentDirectoryURL->path().c_str());
    }
    // Descriptors opened elsewhere without close-on-exec must not reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    // Taken before the child exists, so virtual time cannot jump between its start and its waiter.
    Concurrency::ActivityToken activity;
    pid_t pid = 0;
    int error;
    {
        // Held from before the child exists until its group is in the registry: a child that at once asks to
        // let virtual time pass for it (a machine tool's first request) must find its group, or it keeps its
        // activity and the clock it waits on never moves.
        auto& groups = runningGroups();
        std::lock_guard groupsLock(groups.mutex);
        error = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(),
                              environmentStorage ? envp.data() : environ);
        if (error == 0) {
            groups.states[pid] = std::static_pointer_cast<void>(state_);
        }
    }
    if (error != 0) {
        throw launchError(error, path);
    }
    state_->pid = pid;
    state_->launched = true;
    lock.unlock();

    closeChildEnd(standardInput, true);
    closeChildEnd(standardOutput, false);
    closeChildEnd(standardError, false);

    std::thread([self = shared_from_this(), state = state_, activity = std::move(activity)]() mutable {
        awaitExit(std::move(self), std::move(state), activity);
    }).detach();
}

void Process::awaitExit(std::shared_ptr<Process> self, std::shared_ptr<State> state,
                        Concurrency::ActivityToken& activity) {
    int pid = self->processIdentifier();
    // Wait without reaping: until the reap below, the child's id (and its group) cannot be reused, so the
    // signals of `terminate` and `kill` always reach the right processes.
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (result != 0 && errno == EINTR);

    // Before the reap, after which the pid may name another child of ours.
    unregisterRunningGroup(pid);
    std::function<void(Process&)> handler;
    {
        std::lock_guard lock(state->mutex);
        int status = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == pid && WIFSIGNALED(status)) {
            state->terminationReason = TerminationReason::uncaughtSignal;
            state->terminationStatus = WTERMSIG(status);
        } else if (reaped == pid) {
            state->terminationReason = TerminationReason::exit;
            state->terminationStatus = WEXITSTATUS(status);
        } else {
            // Someone else reaped the child; its status is lost.
            state->terminationReason = TerminationReason::exit;
            state->terminationStatus = -1;
        }
        state->reaped = true;
        // A child that ended while parked gave its activity back already; take it again for the release below.
        state->updateActivityLocked();
        state->waiterThread = std::this_thread::get_id();
        handler = std::move(state->terminationHandler);
        state->terminationHandler = nullptr;
    }
    if (handler) {
        handler(*self);
    }
    handler = nullptr;
    self.reset();
    // Work the handler started is counted by its executors by now.
    activity.release();
    {
        std::lock_guard lock(state->mutex);
        state->finished = true;
    }
    state->finishedCondition.notify_all();
}

bool Process::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->launched && !state_->reaped;
}

int Process::processIdentifier() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid;
}

int Process::terminationStatus() const {
    std::lock_guard lock(state_->mutex);
    return state_->terminationStatus;
}

Process::TerminationReason Process::terminationReason() const {
    std::lock_guard lock(state_->mutex);
    return state_->terminationReason;
}

void Process::terminate() {
    sendSignal(SIGTERM);
}

void Process::kill() {
    sendSignal(SIGKILL);
}

void Process::sendSignal(int signal) {
    std::lock_guard lock(state_->mutex);
    if (state_->launched && !state_->reaped) {
        ::kill(-state_->pid, signal);
        // Virtual time must not run on while the signal ends a process that is waiting on it.
        if (!state_->parks.empty()) {
            state_->endingBySignal = state_->endingBySignal || signalEndsProcess(state_->pid, signal);
            for (const auto& [park, waiting] : state_->parks) {
                if (signalEndsProcess(waiting, signal)) {
                    state_->endingParks.insert(park);
                }
            }
            state_->updateActivityLocked();
        }
    }
}

void Process::waitUntilExit() {
    std::unique_lock lock(state_->mutex);
    if (!state_->launched || state_->waiterThread == std::this_thread::get_id()) {
        return;
    }
    state_->finishedCondition.wait(lock, [this] { return state_->finished; });
}

} // namespace Foundation
