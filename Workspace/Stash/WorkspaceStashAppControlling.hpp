#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Stash/StashQuitCandidate.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

// An application asked to quit by a stash.
class StashTerminatingProcess {
public:
    virtual ~StashTerminatingProcess() = default;
    virtual std::string bundleIdentifier() const = 0;
    // True once the process has exited.
    virtual bool isTerminated() const = 0;
};

// Everything a stash does with running applications. Main thread.
class WorkspaceStashAppControlling {
public:
    virtual ~WorkspaceStashAppControlling() = default;

    // The applications offered for quitting: regular, running, one per bundle identifier, never a protected one;
    // by name, Finder last.
    virtual std::vector<StashQuitCandidate> runningQuitCandidates() = 0;
    // Asks every running instance of the chosen applications to quit (never Finder or a protected one) and
    // returns a handle per instance asked, in the system's order. Does not wait.
    virtual std::vector<std::shared_ptr<StashTerminatingProcess>>
    terminateApplications(std::set<std::string> bundleIdentifiers) = 0;
    // Closes Finder's windows; never fails.
    virtual Concurrency::Task<void> closeAllFinderWindows() = 0;
};

// The companion window manager and this product: a stash never quits them nor counts their windows.
const std::set<std::string>& stashIgnoredBundleIdentifiers();
// Those two and this program's own bundle identifier, read afresh on each call.
std::set<std::string> protectedBundleIdentifiers();

} // namespace Workspace
