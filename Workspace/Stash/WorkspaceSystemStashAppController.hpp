#pragma once

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Workspace/Stash/WorkspaceStashAppControlling.hpp"

#include <string_view>

namespace Workspace {

// A running application asked to quit; it keeps the application object and asks it each time.
class RunningApplicationTerminationHandle final : public StashTerminatingProcess {
public:
    RunningApplicationTerminationHandle(std::string bundleIdentifier, std::shared_ptr<NSRunningApplication> application)
        : bundleIdentifier_(std::move(bundleIdentifier)), application_(std::move(application)) {}

    std::string bundleIdentifier() const override { return bundleIdentifier_; }
    bool isTerminated() const override { return application_->isTerminated(); }
    const std::shared_ptr<NSRunningApplication>& application() const { return application_; }

private:
    const std::string bundleIdentifier_;
    const std::shared_ptr<NSRunningApplication> application_;
};

// The stash's application control over the system's running applications and its script tool.
class WorkspaceSystemStashAppController final : public WorkspaceStashAppControlling {
public:
    static constexpr std::string_view scriptToolPath = "/usr/bin/osascript";
    static constexpr std::string_view closeFinderWindowsScript = "tell application \"Finder\" to close every window";
    // How long the Finder script may run before it is stopped.
    static constexpr Concurrency::Duration finderScriptTimeLimit = Concurrency::seconds(3);

    std::vector<StashQuitCandidate> runningQuitCandidates() override;
    std::vector<std::shared_ptr<StashTerminatingProcess>>
    terminateApplications(std::set<std::string> bundleIdentifiers) override;
    Concurrency::Task<void> closeAllFinderWindows() override;

    // Waits until every handle reports its exit, the timeout has passed, the poll budget (timeout over interval,
    // rounded up, at least one) is spent, or the task is cancelled. Never throws and never forces a quit; returns
    // the handles still running at the end.
    static Concurrency::Task<std::vector<std::shared_ptr<StashTerminatingProcess>>>
    waitForTermination(std::vector<std::shared_ptr<StashTerminatingProcess>> handles,
                       Concurrency::Duration pollInterval, Concurrency::Duration timeout);
    static int terminationPollBudget(Concurrency::Duration pollInterval, Concurrency::Duration timeout);
};

} // namespace Workspace
