#include "Workspace/Templates/WindowLaunchUtils.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"
#include "Platform/Foundation/AppleScript/NSAppleScript.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Processes/FileHandle.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Processes/ChildOutputFiles.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

// Each "scheme://user:password@" written as "scheme://user:***@".
std::string maskingURLPasswords(const std::string& text) {
    std::string result;
    std::size_t position = 0;
    while (true) {
        auto separator = text.find("://", position);
        if (separator == std::string::npos) {
            break;
        }
        auto authorityStart = separator + 3;
        auto authorityEnd = text.find_first_of("/?# \t\r\n\"'", authorityStart);
        if (authorityEnd == std::string::npos) {
            authorityEnd = text.size();
        }
        auto at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
        auto colon = text.find(':', authorityStart);
        if (at != std::string::npos && at >= authorityStart && at < authorityEnd && colon < at) {
            result.append(text, position, colon + 1 - position);
            result += "***";
            position = at;
        } else {
            result.append(text, position, authorityEnd - position);
            position = authorityEnd;
        }
    }
    result.append(text, position, std::string::npos);
    return result;
}

// What the command's wait, its termination handler, its cancellation handler and its timers share. The wait
// ends once: with the exit status, the start error, or cancellation.
struct CommandTermination : std::enable_shared_from_this<CommandTermination> {
    std::mutex mutex;
    std::shared_ptr<Foundation::Process> process;
    int cancellationSignal = SIGTERM;
    std::optional<Concurrency::CheckedContinuation<int>> continuation;
    bool ended = false;
    bool signalled = false;
    Concurrency::Runtime::TimerID graceTimer = 0;
    Concurrency::Runtime::TimerID giveUpTimer = 0;

    // With the lock held; the continuation goes out to be resumed without it.
    std::optional<Concurrency::CheckedContinuation<int>> endLocked() {
        if (ended) {
            return std::nullopt;
        }
        ended = true;
        for (auto timer : {graceTimer, giveUpTimer}) {
            if (timer != 0) {
                Concurrency::Runtime::cancelTimer(timer);
            }
        }
        return std::exchange(continuation, std::nullopt);
    }

    void exited(int status) {
        std::optional<Concurrency::CheckedContinuation<int>> waiting;
        {
            std::lock_guard lock(mutex);
            waiting = endLocked();
        }
        if (waiting) {
            waiting->resume(status);
        }
    }

    // The cancellation signal to the whole group, then SIGKILL after the grace: a child that ignores the signal
    // (or left children behind) cannot hold the call.
    void cancel() {
        std::lock_guard lock(mutex);
        if (ended || signalled || !process->isRunning()) {
            return;
        }
        signalled = true;
        process->sendSignal(cancellationSignal);
        graceTimer = Concurrency::Runtime::scheduleTimer(
            Concurrency::Runtime::now() + WindowLaunchUtils::terminationGrace,
            [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->kill();
                }
            });
    }

    void kill() {
        std::lock_guard lock(mutex);
        if (ended) {
            return;
        }
        process->kill();
        giveUpTimer = Concurrency::Runtime::scheduleTimer(
            Concurrency::Runtime::now() + WindowLaunchUtils::terminationGrace,
            [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->giveUp();
                }
            });
    }

    // Even a killed process may not be reaped (stopped in the kernel): the call stops waiting for it.
    void giveUp() {
        std::optional<Concurrency::CheckedContinuation<int>> waiting;
        {
            std::lock_guard lock(mutex);
            waiting = endLocked();
        }
        if (waiting) {
            waiting->resumeThrowing(Concurrency::CancellationError());
        }
    }
};

std::optional<std::string> readCommandLogText(const std::string& path) {
    bool truncated = false;
    auto bytes = ChildOutputFiles::read(path, WindowLaunchUtils::commandLogOutputLimit, truncated);
    if (!bytes) {
        return std::nullopt;
    }
    return Foundation::decodingUTF8(*bytes);
}

void logCommandOutput(const std::string& folder, const std::vector<std::string>& arguments) {
    auto standardOutput = readCommandLogText(folder + "/stdout");
    auto standardError = readCommandLogText(folder + "/stderr");
    if (standardOutput && standardError) {
        Logger::verbose("\n", WindowLaunchUtils::loggedArguments(arguments), "\n===>\n",
                        "stdout:\n" + maskingURLPasswords(*standardOutput),
                        "stderr:\n" + maskingURLPasswords(*standardError));
    } else {
        Logger::warning("Workspace restore command output unavailable!", "\n",
                        WindowLaunchUtils::loggedArguments(arguments));
    }
}

// The working folder of one command: output logged, files closed and folder removed on every way out.
struct CommandWorkingFolder {
    std::string path;
    std::vector<std::string> arguments;
    std::optional<Foundation::FileHandle> standardOutput;
    std::optional<Foundation::FileHandle> standardError;
    bool started = false;

    ~CommandWorkingFolder() {
        try {
            if (started) {
                logCommandOutput(path, arguments);
            }
        } catch (...) {
        }
        standardOutput.reset();
        standardError.reset();
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string commandFailureDetail(const std::string& folder) {
    for (const char* name : {"/stderr", "/stdout"}) {
        if (auto text = readCommandLogText(folder + name)) {
            auto trimmed = Foundation::trimmingWhitespacesAndNewlines(*text);
            if (!trimmed.empty()) {
                return trimmed;
            }
        }
    }
    return {};
}

std::string errorText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const Foundation::Error*>(&error)) {
        return described->errorDescription();
    }
    return error.what();
}

} // namespace

std::optional<std::string> WindowLaunchUtils::loggedArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    std::string joined;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0) {
            joined += "\n";
        }
        joined += maskingURLPasswords(arguments[index]);
    }
    return joined;
}

Task<Foundation::Data> WindowLaunchUtils::runShellScript(std::string script, std::vector<std::string> arguments,
                                                         Concurrency::Duration timeLimit) const {
    auto process = Foundation::Process::make();
    process->executableURL = Foundation::URL::fileURLWithPath("/bin/zsh");
    process->arguments = {"-lc", std::move(script), "zsh"};
    process->arguments.insert(process->arguments.end(), arguments.begin(), arguments.end());
    process->environment = std::map<std::string, std::string>{};

    struct Outcome {
        std::optional<Foundation::Data> data;
        std::exception_ptr error;
    };
    auto utils = *this;
    auto racing = Concurrency::withTaskGroup<Outcome>(
        [utils, process, timeLimit](Concurrency::TaskGroup<Outcome>& group) -> Task<std::optional<Outcome>> {
            group.addTask([utils, process]() -> Task<Outcome> {
                Outcome outcome;
                try {
                    auto command = utils.executeProcess(process, "Shell command", SIGTERM);
                    outcome.data = co_await std::move(command);
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                co_return outcome;
            });
            group.addTask([bundleIdentifier = utils.bundleIdentifier, timeLimit]() -> Task<Outcome> {
                Outcome outcome;
                try {
                    co_await Concurrency::sleep(timeLimit);
                    outcome.error = std::make_exception_ptr(AppOpenNewWindowError::launchTimeout(bundleIdentifier));
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                co_return outcome;
            });
            auto outcome = co_await group.next();
            group.cancelAll();
            co_return outcome;
        });
    auto first = co_await std::move(racing);
    if (!first) {
        throw Concurrency::CancellationError();
    }
    if (first->error) {
        std::rethrow_exception(first->error);
    }
    co_return std::move(*first->data);
}

Task<Foundation::Data> WindowLaunchUtils::executeProcess(std::shared_ptr<Foundation::Process> process,
                                                         std::string failureDescription,
                                                         int cancellationSignal) const {
    auto commandID = Foundation::UUID().uuidString();
    Logger::debug("Workspace restore command started", "commandID:", commandID, "bundleID:", bundleIdentifier,
                  "executable:", process->executableURL ? process->executableURL->path() : std::string(),
                  "arguments:", loggedArguments(process->arguments));
    try {
        CommandWorkingFolder folder;
        folder.path = Foundation::FileManager::defaultManager()
                          .temporaryDirectory()
                          .appendingPathComponent("workspace-restore-" + commandID, true)
                          .path();
        while (!folder.path.empty() && folder.path.back() == '/') {
            folder.path.pop_back();
        }
        folder.arguments = process->arguments;
        // Owner-only, and never one that was there already.
        if (Foundation::makeFolder(folder.path, 0700) != 0) {
            int error = errno;
            auto path = std::exchange(folder.path, {});
            throw Foundation::CocoaError::fromErrno(error, path, true);
        }
        folder.standardOutput = ChildOutputFiles::create(folder.path + "/stdout");
        folder.standardError = ChildOutputFiles::create(folder.path + "/stderr");
        process->standardOutput = *folder.standardOutput;
        process->standardError = *folder.standardError;
        if (std::holds_alternative<std::monostate>(process->standardInput)) {
            process->standardInput = Foundation::FileHandle::nullDevice();
        }

        auto termination = std::make_shared<CommandTermination>();
        termination->process = process;
        termination->cancellationSignal = cancellationSignal;
        folder.started = true;
        // Held in a variable: a task awaited as a temporary with lambda arguments is destroyed twice by GCC 12.
        auto waiting = Concurrency::withTaskCancellationHandler(
            [termination, process]() -> Task<int> {
                auto started = Concurrency::withCheckedThrowingContinuation<int>(
                    [termination, process](Concurrency::CheckedContinuation<int> continuation) {
                        {
                            std::lock_guard lock(termination->mutex);
                            termination->continuation = continuation;
                        }
                        std::weak_ptr<CommandTermination> weak = termination;
                        process->setTerminationHandler([weak](Foundation::Process& ended) {
                            if (auto owner = weak.lock()) {
                                owner->exited(ended.terminationStatus());
                            }
                        });
                        if (Concurrency::isCancelled()) {
                            process->setTerminationHandler(nullptr);
                            termination->giveUp();
                            return;
                        }
                        try {
                            process->run();
                        } catch (const Foundation::CocoaError& error) {
                            process->setTerminationHandler(nullptr);
                            std::optional<Concurrency::CheckedContinuation<int>> waiting;
                            {
                                std::lock_guard lock(termination->mutex);
                                waiting = termination->endLocked();
                            }
                            if (waiting) {
                                waiting->resumeThrowing(error);
                            }
                            return;
                        }
                        if (Concurrency::isCancelled()) {
                            termination->cancel();
                        }
                    },
                    "WindowLaunchUtils.executeProcess");
                co_return co_await std::move(started);
            },
            [termination] { termination->cancel(); });
        int status = co_await std::move(waiting);

        if (Concurrency::isCancelled()) {
            throw Concurrency::CancellationError();
        }
        if (status != 0) {
            auto detail = commandFailureDetail(folder.path);
            auto reason = Foundation::localizedString(failureDescription) + " failed (exit status " +
                          std::to_string(status) + ").";
            if (!detail.empty()) {
                reason += "\n" + detail;
            }
            throw AppOpenNewWindowError::launchFailed(reason);
        }
        bool truncated = false;
        auto output = ChildOutputFiles::read(folder.path + "/stdout", commandOutputLimit, truncated);
        if (!output) {
            throw Foundation::CocoaError(Foundation::CocoaError::Code::fileReadUnknown);
        }
        if (truncated) {
            throw AppOpenNewWindowError::launchFailed(Foundation::localizedString(failureDescription) +
                                                      " output is larger than " +
                                                      std::to_string(commandOutputLimit) + " bytes.");
        }
        co_return Foundation::Data(*output);
    } catch (const Concurrency::CancellationError&) {
        Logger::debug("Workspace restore command cancelled", "commandID:", commandID, "bundleID:", bundleIdentifier);
        throw;
    } catch (const AppOpenNewWindowError& error) {
        Logger::warning("Workspace restore command failed", "commandID:", commandID, "bundleID:", bundleIdentifier,
                        error.errorDescription());
        throw;
    } catch (const std::exception& error) {
        Logger::warning("Workspace restore command failed", "commandID:", commandID, "bundleID:", bundleIdentifier,
                        errorText(error));
        throw AppOpenNewWindowError::launchFailed(errorText(error));
    }
}

Task<NSAppleEventDescriptorRef> WindowLaunchUtils::queryAppleScript(std::string source) const {
    // Compiled and run on the main thread, in one go.
    auto onMain = [](std::string source) -> Task<NSAppleEventDescriptorRef> {
        Concurrency::checkCancellation();
        auto script = NSAppleScript::initWithSource(source);
        if (!script) {
            throw AppOpenNewWindowError::launchFailed("Unable to create AppleScript.");
        }
        std::optional<NSAppleScriptErrorInfo> errorInfo;
        if (!script->compileAndReturnError(&errorInfo)) {
            throw AppOpenNewWindowError::launchFailed(errorInfo ? errorInfo->description()
                                                                : "Unable to compile AppleScript.");
        }
        Concurrency::checkCancellation();
        auto result = script->executeAndReturnError(&errorInfo);
        Logger::verbose("\n", source, "\n===>\n",
                        errorInfo ? std::optional(errorInfo->description()) : result->stringValue());
        if (errorInfo) {
            throw AppOpenNewWindowError::launchFailed(errorInfo->description());
        }
        Concurrency::checkCancellation();
        co_return result;
    };
    auto running = Concurrency::runOn(Concurrency::MainActor::shared(), onMain(std::move(source)));
    co_return co_await std::move(running);
}

Task<void> WindowLaunchUtils::simulateCommandN(std::int32_t processIdentifier) const {
    Logger::debug("Workspace restore command started", "bundleID:", bundleIdentifier, "command: Command-N", "pid:",
                  processIdentifier);
    constexpr CGKeyCode nKey = 45;
    constexpr CGEventFlags commandFlag = 0x100000;
    auto keyDown = CGEventCreateKeyboardEvent(nullptr, nKey, true);
    auto keyUp = CGEventCreateKeyboardEvent(nullptr, nKey, false);
    if (!keyDown || !keyUp) {
        Logger::warning("Workspace restore command failed", "bundleID:", bundleIdentifier, "command: Command-N",
                        "pid:", processIdentifier, "Could not create keyboard events");
        throw AppOpenNewWindowError::launchFailed(
            Foundation::localizedString("Could not send the Command-N keyboard shortcut."));
    }
    CGEventSetFlags(keyDown, commandFlag);
    CGEventSetFlags(keyUp, commandFlag);
    CGEventPostToPid(processIdentifier, keyDown);
    CGEventPostToPid(processIdentifier, keyUp);
    Logger::debug("Workspace restore command completed", "bundleID:", bundleIdentifier, "command: Command-N", "pid:",
                  processIdentifier, "result: keyboard events posted");
    co_return;
}

} // namespace Workspace
