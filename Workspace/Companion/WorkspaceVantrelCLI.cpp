/*
 * Runs the companion's command-line tool as a child process and turns its JSON output into a reply
 * or an error. `execute` parses the arguments to sort commands: read-only ones go straight to
 * `invoke`, the others through `executeMutation` and `performMutation`, which tag the command with
 * a request id and poll for its outcome when the first reply is lost to a transient error.
 * `invoke` checks that the companion process is still the same one, then `run` starts the child
 * with its output going to files in a temporary folder. `CLIRunWait` is shared by the parties that
 * can end that child's wait.
 */
#include "Workspace/Companion/WorkspaceVantrelCLI.hpp"

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Processes/FileHandle.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"
#include "VantrelCLI/Request/CLIOperation.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/Processes/ChildOutputFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Workspace {

using Concurrency::Task;
using VantrelCLI::CLIError;
using VantrelCLI::CLIResponse;

namespace {

// One run's folder: handles closed and the folder removed on every way out.
struct CLIRunFolder {
    // Empty means there is no folder to remove.
    std::string path;
    std::optional<Foundation::FileHandle> standardOutput;
    std::optional<Foundation::FileHandle> standardError;

    // Closes both handles before removing the folder. Errors are swallowed, since an exception
    // leaving a destructor would terminate the program.
    ~CLIRunFolder() {
        for (auto* handle : {&standardOutput, &standardError}) {
            if (*handle) {
                try {
                    (*handle)->close();
                } catch (...) {
                }
                handle->reset();
            }
        }
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

// Between the run's wait, the child's termination handler, the caller's cancellation and the hung-tool timer:
// the wait ends once.
struct CLIRunWait : std::enable_shared_from_this<CLIRunWait> {
    // Guards `continuation`, `ended`, `killedAsHung` and `hungTimer`, which the termination
    // handler, the timer and a cancellation may touch at the same time.
    std::mutex mutex;
    std::shared_ptr<Foundation::Process> process;
    std::optional<Concurrency::CheckedContinuation<int>> continuation;
    bool ended = false;
    // Tells a kill by the timer from a kill by cancellation, so that `run` can report a timeout
    // for the first.
    bool killedAsHung = false;
    Concurrency::Runtime::TimerID hungTimer = 0;

    // Whoever sets `ended` first takes the continuation, so a later call finds nothing to resume.
    // The resume happens after the lock is released, because the resumed code may lock the same
    // mutex, as `run` does.
    void exited(int status) {
        std::optional<Concurrency::CheckedContinuation<int>> waiting;
        {
            std::lock_guard lock(mutex);
            if (ended) {
                return;
            }
            ended = true;
            waiting = std::exchange(continuation, std::nullopt);
            cancelHungTimerLocked();
        }
        if (waiting) {
            waiting->resume(status);
        }
    }

    // Ends the wait for a child that did not start. No timer needs cancelling, as both callers
    // come before `scheduleHungTimer()`.
    void failed(std::exception_ptr error) {
        std::optional<Concurrency::CheckedContinuation<int>> waiting;
        {
            std::lock_guard lock(mutex);
            if (ended) {
                return;
            }
            ended = true;
            waiting = std::exchange(continuation, std::nullopt);
        }
        if (waiting) {
            waiting->resumeThrowing(error);
        }
    }

    // The caller must hold `mutex`. Swapping the id for 0 makes a second call do nothing.
    void cancelHungTimerLocked() {
        if (hungTimer != 0) {
            Concurrency::Runtime::cancelTimer(std::exchange(hungTimer, 0));
        }
    }

    void scheduleHungTimer() {
        std::lock_guard lock(mutex);
        // A quick child may have exited before this point; a timer set now would have nothing to
        // watch.
        if (ended) {
            return;
        }
        hungTimer = Concurrency::Runtime::scheduleTimer(
            Concurrency::ContinuousClock::now() + WorkspaceVantrelCLI::toolTimeLimit +
                WorkspaceVantrelCLI::hungToolGrace,
            [weak = std::weak_ptr<CLIRunWait>(shared_from_this())] {
                if (auto owner = weak.lock()) {
                    owner->kill(true);
                }
            });
    }

    // SIGKILL while it runs; the termination handler then ends the wait.
    void kill(bool asHung) {
        // Holding the lock keeps `exited` from ending the wait between the check and the signal.
        // `killedAsHung` stays set once the timer has set it, even if a cancellation follows.
        std::lock_guard lock(mutex);
        if (ended || !process->isRunning()) {
            return;
        }
        killedAsHung = killedAsHung || asHung;
        process->kill();
    }
};

// Returns an empty string when the file cannot be read, which `run` treats like a tool that
// printed no error text.
std::string standardErrorText(const std::string& folder) {
    bool truncated = false;
    auto bytes = ChildOutputFiles::read(folder + "/stderr", WorkspaceVantrelCLI::errorTextLimit, truncated);
    if (!bytes) {
        return {};
    }
    return Foundation::trimmingWhitespacesAndNewlines(Foundation::decodingUTF8(*bytes));
}

CLIError acceptedOperationMissing() {
    return CLIError("invalid_response", "Vantrel CLI did not return the accepted operation.");
}

} // namespace

bool WorkspaceVantrelCLI::isTransient(const CLIError& error) {
    return std::find(transientCodes.begin(), transientCodes.end(), error.code()) != transientCodes.end();
}

Task<CLIResponse> WorkspaceVantrelCLI::execute(std::vector<std::string> arguments) const {
    // The copy lives in the coroutine's own frame, so the steps after a suspension do not depend
    // on the original object still existing.
    auto handle = *this;
    Concurrency::checkCancellation();
    auto invocation = VantrelCLI::VantrelCommandParser::parse(arguments);
    if (VantrelCLI::isReadOnly(invocation.request.operation)) {
        auto reading = handle.invoke(std::move(arguments));
        co_return co_await std::move(reading);
    }
    auto mutating = handle.executeMutation(std::move(arguments));
    co_return co_await std::move(mutating);
}

Task<CLIResponse> WorkspaceVantrelCLI::invoke(std::vector<std::string> arguments) const {
    auto handle = *this;
    // A pid can be reused after its process exits, so the start time must match too.
    bool sameProcess = WindowTools::processStartDate(handle.pid) == handle.processLaunchDate;
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(handle.pid);
    if (!sameProcess || !application || application->isTerminated()) {
        throw CLIError("unavailable", "The Vantrel process is no longer running.");
    }
    auto running = run(handle.executableURL, std::move(arguments));
    co_return co_await std::move(running);
}

Task<CLIResponse> WorkspaceVantrelCLI::executeMutation(std::vector<std::string> arguments) const {
    auto handle = *this;
    Concurrency::checkCancellation();
    Foundation::UUID requestID;
    // Carries the caller's cancellation into the separate task as a plain flag. `performMutation`
    // looks at it while polling, not while the first send is running.
    auto callerCancelled = std::make_shared<std::atomic<bool>>(false);
    // Not a child of the caller: its cancellation must not kill a sent command's run.
    auto mutation = Concurrency::spawn(
        Concurrency::MainActor::shared(),
        [handle, arguments = std::move(arguments), requestID, callerCancelled]() -> Task<CLIResponse> {
            Runner runner = [handle](std::vector<std::string> runArguments) {
                return handle.invoke(std::move(runArguments));
            };
            auto performing = performMutation(arguments, requestID, runner, callerCancelled);
            co_return co_await std::move(performing);
        });
    auto waiting = Concurrency::withTaskCancellationHandler(
        [mutation]() -> Task<void> {
            // Swallowed here because this wait is for completion; the outcome is taken from
            // `mutation.result()` below.
            try {
                co_await mutation.value();
            } catch (...) {
            }
        },
        [callerCancelled] { callerCancelled->store(true); });
    co_await std::move(waiting);
    // A cancelled caller gets a cancellation error even if the command went through, so it must
    // not read that error as proof that nothing changed.
    if (Concurrency::isCancelled()) {
        throw Concurrency::CancellationError();
    }
    co_return mutation.result();
}

// Sends the command once. After a transient error it is unknown whether the companion accepted it,
// so the command is not sent again, which might apply it twice; its request id is looked up
// instead until the operation settles or the deadline passes.
Task<CLIResponse> WorkspaceVantrelCLI::performMutation(std::vector<std::string> arguments,
                                                       Foundation::UUID requestID, Runner runner,
                                                       std::shared_ptr<const std::atomic<bool>> callerCancelled) {
    auto identifier = requestID.uuidString();
    auto sent = arguments;
    sent.push_back("--request-id");
    sent.push_back(identifier);
    std::optional<CLIError> firstError;
    try {
        auto sending = runner(sent);
        co_return co_await std::move(sending);
    } catch (const CLIError& error) {
        if (!isTransient(error)) {
            throw;
        }
        firstError = error;
    }

    // Counted from the failed send, not from the start of the command. It is checked between
    // polls, so a poll already under way can run past it.
    auto deadline = Concurrency::ContinuousClock::now() + pollingDeadline;
    auto callerGone = [&callerCancelled] { return callerCancelled && callerCancelled->load(); };
    while (true) {
        if (callerGone()) {
            throw Concurrency::CancellationError();
        }
        if (Concurrency::ContinuousClock::now() >= deadline) {
            throw *firstError;
        }
        std::optional<CLIResponse> reply;
        try {
            auto polling = runner({"operation", identifier});
            reply = co_await std::move(polling);
        } catch (const CLIError& error) {
            // The companion knows no operation with this id, so the original send error is the one
            // that explains the failure.
            if (error.code() == "operation_not_found") {
                throw *firstError;
            }
            // A transient polling error leaves `reply` empty, and the loop sleeps and asks again.
            if (!isTransient(error)) {
                throw;
            }
        }
        if (reply) {
            if (reply->error) {
                throw *reply->error;
            }
            // A record with another id would describe some other command, so it is not accepted as
            // this one's outcome.
            if (!VantrelCLI::CLIProtocol::isSupported(reply->protocolVersion) || !reply->operation ||
                reply->operation->id != requestID) {
                throw acceptedOperationMissing();
            }
            const auto& record = *reply->operation;
            // Any status other than these two counts as final, and must then carry a finish time
            // before its error or result is believed.
            if (record.status != "queued" && record.status != "running") {
                if (!record.finishedAt) {
                    throw CLIError("invalid_response", "Vantrel CLI did not confirm operation completion.");
                }
                if (record.error) {
                    throw *record.error;
                }
                // Rebuilt from the operation record so the caller finds the result in `result`,
                // not just inside the operation that the poll returned.
                CLIResponse settled;
                settled.protocolVersion = reply->protocolVersion;
                settled.requestId = requestID;
                settled.operation = record;
                settled.result = record.result;
                co_return settled;
            }
        }
        // Sleeps no longer than the time left: with 0.2 seconds remaining and a longer
        // `pollInterval`, it sleeps 0.2 seconds. If the deadline has already passed, the wait is
        // zero and the next pass throws `firstError`.
        auto remaining = deadline - Concurrency::ContinuousClock::now();
        co_await Concurrency::sleep(std::min(pollInterval, std::max(remaining, Concurrency::Duration::zero())));
    }
}

// `folder` lives in this coroutine's frame, so the output files exist until the reply has been
// decoded or an error leaves.
Task<CLIResponse> WorkspaceVantrelCLI::run(Foundation::URL executableURL, std::vector<std::string> arguments) {
    Concurrency::checkCancellation();
    CLIRunFolder folder;
    folder.path = Foundation::FileManager::defaultManager()
                      .temporaryDirectory()
                      .appendingPathComponent("workspace-cli-" + Foundation::UUID().uuidString(), true)
                      .path();
    // A trailing slash would double up in the paths built below: "/tmp/a/" becomes "/tmp/a",
    // giving "/tmp/a/stdout".
    while (folder.path.size() > 1 && folder.path.back() == '/') {
        folder.path.pop_back();
    }
    // Owner-only, and never one that was there already.
    if (::mkdir(folder.path.c_str(), 0700) != 0) {
        // `errno` is saved before other calls can overwrite it. Emptying `folder.path` stops the
        // destructor from deleting a folder that this run did not create.
        int error = errno;
        auto path = std::exchange(folder.path, std::string());
        throw Foundation::CocoaError(Foundation::CocoaError::Code::fileWriteUnknown, path, error);
    }
    folder.standardOutput = ChildOutputFiles::create(folder.path + "/stdout");
    folder.standardError = ChildOutputFiles::create(folder.path + "/stderr");

    auto process = Foundation::Process::make();
    process->executableURL = executableURL;
    process->arguments = std::move(arguments);
    // Appended after the caller's own words, so a poll runs as "operation", the id, "--json",
    // "--timeout" and the limit.
    process->arguments.insert(process->arguments.end(),
                              {"--json", "--timeout", std::string(toolTimeoutArgument)});
    process->standardInput = Foundation::FileHandle::nullDevice();
    process->standardOutput = *folder.standardOutput;
    process->standardError = *folder.standardError;

    auto wait = std::make_shared<CLIRunWait>();
    wait->process = process;
    // Held in a variable: a task awaited as a temporary with lambda arguments is destroyed twice by GCC 12.
    auto waiting = Concurrency::withTaskCancellationHandler(
        [wait, process]() -> Task<int> {
            auto started = Concurrency::withCheckedThrowingContinuation<int>(
                [wait, process](Concurrency::CheckedContinuation<int> continuation) {
                    {
                        // Stored before the child can start: an exit arriving earlier would set
                        // `ended` with nothing to resume, and the caller would wait forever.
                        std::lock_guard lock(wait->mutex);
                        wait->continuation = continuation;
                    }
                    std::weak_ptr<CLIRunWait> weak = wait;
                    process->setTerminationHandler([weak](Foundation::Process& ended) {
                        if (auto owner = weak.lock()) {
                            owner->exited(ended.terminationStatus());
                        }
                    });
                    // A cancellation that came before the start found no running process to kill,
                    // so the child must not be started now.
                    if (Concurrency::isCancelled()) {
                        process->setTerminationHandler(nullptr);
                        wait->failed(std::make_exception_ptr(Concurrency::CancellationError()));
                        return;
                    }
                    try {
                        process->run();
                    } catch (...) {
                        // A child that failed to start has no exit to report, so the wait is ended
                        // here with the launch error.
                        process->setTerminationHandler(nullptr);
                        wait->failed(std::current_exception());
                        return;
                    }
                    // A tool that ignores its own limit cannot hold the caller.
                    wait->scheduleHungTimer();
                    // Catches a cancellation that fell between the check above and `run()`, when
                    // `kill` still had nothing to signal.
                    if (Concurrency::isCancelled()) {
                        wait->kill(false);
                    }
                },
                "WorkspaceVantrelCLI.run");
            co_return co_await std::move(started);
        },
        [wait] { wait->kill(false); });
    int status = co_await std::move(waiting);
    bool killedAsHung = false;
    {
        std::lock_guard lock(wait->mutex);
        wait->cancelHungTimerLocked();
        killedAsHung = wait->killedAsHung;
    }
    // Comes before the reply is examined, so a cancelled run reports cancellation and not the exit
    // status or partial output of a killed child.
    Concurrency::checkCancellation();
    if (killedAsHung) {
        throw CLIError("timeout", "Vantrel CLI did not finish within " +
                                      std::to_string(static_cast<long long>(Concurrency::toSeconds(
                                          toolTimeLimit + hungToolGrace))) +
                                      " seconds.");
    }

    bool tooLarge = false;
    auto output = ChildOutputFiles::read(folder.path + "/stdout", replyLimit, tooLarge);
    if (!output) {
        throw Foundation::CocoaError(Foundation::CocoaError::Code::fileReadUnknown);
    }
    if (tooLarge) {
        throw CLIError("invalid_response",
                       "Vantrel CLI reply is larger than " + std::to_string(replyLimit) + " bytes.");
    }
    std::optional<CLIResponse> reply;
    try {
        reply = VantrelCLI::CLIJSON::decodeMessage<CLIResponse>(*output);
    } catch (...) {
    }
    // Prefers the tool's own error text. With unreadable output, nothing on standard error and
    // exit status 2, the message ends in "invalid JSON (exit 2)."
    if (!reply) {
        auto detail = standardErrorText(folder.path);
        if (detail.empty()) {
            detail = "Vantrel CLI returned invalid JSON (exit " + std::to_string(status) + ").";
        }
        throw CLIError("invalid_response", detail);
    }
    if (!VantrelCLI::CLIProtocol::isSupported(reply->protocolVersion)) {
        throw CLIError("incompatible_version", "Unsupported Vantrel CLI protocol version.");
    }
    // Checked ahead of the exit status so that the specific error code survives; `performMutation`
    // decides by that code whether to poll.
    if (reply->error) {
        throw *reply->error;
    }
    // A well-formed reply without an error still counts as a failure when the tool exits with a
    // non-zero status.
    if (status != 0) {
        throw CLIError("operation_failed", "Vantrel CLI exited with status " + std::to_string(status) + ".");
    }
    co_return std::move(*reply);
}

} // namespace Workspace
