#include "Workspace/Stash/WorkspaceSystemStashAppController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Formatting/StringFolding.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

const std::set<std::string>& stashIgnoredBundleIdentifiers() { return excludedBundleIdentifiers(); }

std::set<std::string> protectedBundleIdentifiers() {
    auto identifiers = stashIgnoredBundleIdentifiers();
    if (auto own = Foundation::Bundle::main().bundleIdentifier(); own && !own->empty()) {
        identifiers.insert(*own);
    }
    return identifiers;
}

namespace {

// Regular, still running and with a bundle identifier: the applications a stash deals with.
std::optional<std::string> stashableBundleIdentifier(const NSRunningApplication& application) {
    if (application.activationPolicy() != NSApplicationActivationPolicy::regular || application.isTerminated()) {
        return std::nullopt;
    }
    auto identifier = application.bundleIdentifier();
    if (!identifier || identifier->empty()) {
        return std::nullopt;
    }
    return identifier;
}

// One run of the Finder script: whichever comes first of its exit and the time limit resumes the caller.
struct FinderScriptRun {
    std::atomic<bool> decided{false};
    std::mutex mutex;
    std::optional<Concurrency::CheckedContinuation<void>> continuation;
    Concurrency::Runtime::TimerID timer = 0;

    void finish() {
        if (decided.exchange(true)) {
            return;
        }
        std::optional<Concurrency::CheckedContinuation<void>> waiting;
        {
            std::lock_guard lock(mutex);
            Concurrency::Runtime::cancelTimer(timer);
            waiting.swap(continuation);
        }
        if (waiting) {
            waiting->resume();
        }
    }
};

} // namespace

std::vector<StashQuitCandidate> WorkspaceSystemStashAppController::runningQuitCandidates() {
    auto protectedIdentifiers = protectedBundleIdentifiers();
    std::set<std::string> seen;
    std::vector<StashQuitCandidate> candidates;
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        auto identifier = stashableBundleIdentifier(*application);
        if (!identifier || protectedIdentifiers.contains(*identifier) || !seen.insert(*identifier).second) {
            continue;
        }
        auto name = application->localizedName();
        candidates.push_back(StashQuitCandidate{*identifier, name && !name->empty() ? *name : *identifier,
                                                application->bundleURL()});
    }
    // Names equal but for case keep the running order.
    Foundation::LocalizedCaseInsensitiveOrder order(Foundation::Locale::current());
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const StashQuitCandidate& first, const StashQuitCandidate& second) {
                         if (first.isFinder() != second.isFinder()) {
                             return second.isFinder();
                         }
                         return order(first.localizedName, second.localizedName);
                     });
    return candidates;
}

std::vector<std::shared_ptr<StashTerminatingProcess>>
WorkspaceSystemStashAppController::terminateApplications(std::set<std::string> bundleIdentifiers) {
    for (const auto& identifier : protectedBundleIdentifiers()) {
        bundleIdentifiers.erase(identifier);
    }
    // Finder's windows are closed instead.
    bundleIdentifiers.erase(std::string(StashQuitCandidate::finderBundleIdentifier));
    std::vector<std::shared_ptr<StashTerminatingProcess>> handles;
    if (bundleIdentifiers.empty()) {
        return handles;
    }
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        auto identifier = stashableBundleIdentifier(*application);
        if (!identifier || !bundleIdentifiers.contains(*identifier)) {
            continue;
        }
        // The application may refuse or ask about unsaved documents; the wait tells.
        application->terminate();
        handles.push_back(std::make_shared<RunningApplicationTerminationHandle>(*identifier, application));
    }
    return handles;
}

Task<void> WorkspaceSystemStashAppController::closeAllFinderWindows() {
    auto run = std::make_shared<FinderScriptRun>();
    auto waiting = Concurrency::withCheckedContinuation<void>([run](Concurrency::CheckedContinuation<void> resume) {
        {
            std::lock_guard lock(run->mutex);
            run->continuation = resume;
        }
        // Starting a child is a blocking call: it goes to the pool, and the caller stays suspended meanwhile.
        Concurrency::GlobalExecutor::shared().enqueue([run] {
            auto process = Foundation::Process::make();
            process->executableURL = Foundation::URL::fileURLWithPath(std::string(scriptToolPath));
            process->arguments = {"-e", std::string(closeFinderWindowsScript)};
            process->standardOutput = Foundation::Pipe();
            process->standardError = Foundation::Pipe();
            process->setTerminationHandler([run](Foundation::Process&) { run->finish(); });
            {
                std::lock_guard lock(run->mutex);
                // A script that hangs (Finder waiting on a dialog) is stopped; its exit is not awaited.
                run->timer = Concurrency::Runtime::scheduleTimer(
                    Concurrency::Runtime::now() + finderScriptTimeLimit, [run, process] {
                        if (!run->decided.load()) {
                            process->terminate();
                        }
                        run->finish();
                    });
            }
            try {
                process->run();
            } catch (const std::exception& error) {
                Logger::warning("Stash failed to close Finder windows", error.what());
                run->finish();
            }
        });
    });
    co_await std::move(waiting);
}

int WorkspaceSystemStashAppController::terminationPollBudget(Concurrency::Duration pollInterval,
                                                             Concurrency::Duration timeout) {
    if (pollInterval <= Concurrency::Duration::zero()) {
        return 1;
    }
    auto polls = std::ceil(Concurrency::toSeconds(timeout) / Concurrency::toSeconds(pollInterval));
    return std::max(1, static_cast<int>(polls));
}

Task<std::vector<std::shared_ptr<StashTerminatingProcess>>>
WorkspaceSystemStashAppController::waitForTermination(std::vector<std::shared_ptr<StashTerminatingProcess>> handles,
                                                      Concurrency::Duration pollInterval,
                                                      Concurrency::Duration timeout) {
    auto stillRunning = [&handles] {
        std::vector<std::shared_ptr<StashTerminatingProcess>> running;
        std::copy_if(handles.begin(), handles.end(), std::back_inserter(running),
                     [](const auto& handle) { return !handle->isTerminated(); });
        return running;
    };
    auto deadline = Concurrency::ContinuousClock::now() + timeout;
    int budget = terminationPollBudget(pollInterval, timeout);
    for (int polls = 0;;) {
        auto running = stillRunning();
        if (running.empty() || Concurrency::ContinuousClock::now() >= deadline) {
            co_return running;
        }
        try {
            co_await Concurrency::sleep(pollInterval);
        } catch (const Concurrency::CancellationError&) {
            break;
        }
        if (++polls >= budget) {
            break;
        }
    }
    co_return stillRunning();
}

} // namespace Workspace
