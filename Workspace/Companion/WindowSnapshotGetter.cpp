/*
 * Picks a window source for each read and forwards the call to it: a collector driving the
 * companion's tool when a handle is offered, the Accessibility collector otherwise. Application,
 * window and preview reads ask the provider again each time. A full capture also stores its source
 * in `restoreSource_`, and refreshes, launched-window registration and the unresponsive-process
 * list use that stored source instead of choosing again. A refresh therefore needs a completed
 * capture first. The free function at the end filters a full capture down to one application.
 */
#include "Workspace/Companion/WindowSnapshotGetter.hpp"

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"
#include "Workspace/Companion/WindowSnapshotCLICollector.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

namespace Workspace {

using Concurrency::Task;

WindowSnapshotGetter::WindowSnapshotGetter(CLIProvider cliProvider, CLICollectorFactory makeCLICollector,
                                           std::shared_ptr<WindowSnapshotProviding> axCollector)
    : cliProvider_(std::move(cliProvider)), makeCLICollector_(std::move(makeCLICollector)),
      axCollector_(std::move(axCollector)) {}

std::shared_ptr<WindowSnapshotGetter> WindowSnapshotGetter::makeBuiltIn() {
    return std::make_shared<WindowSnapshotGetter>([]() -> std::optional<WorkspaceVantrelCLI> { return std::nullopt; },
                                                  makeCLICollectorFor, WindowSnapshotAXCollector::make());
}

std::shared_ptr<WindowSnapshotProviding> WindowSnapshotGetter::makeCLICollectorFor(const WorkspaceVantrelCLI& cli) {
    return std::make_shared<WindowSnapshotCLICollector>(
        [cli](std::vector<std::string> arguments) { return cli.execute(std::move(arguments)); },
        [](CGWindowID windowID) { return WindowTools::SkyLightUtils::isWindowOrderedIn(windowID); });
}

// Returns null when no handle is offered, but keeps `cli_` and `cliCollector_`, so an equal handle
// offered later gets the same collector back with whatever it has recorded.
std::shared_ptr<WindowSnapshotProviding> WindowSnapshotGetter::currentCLICollector() {
    auto offered = cliProvider_ ? cliProvider_() : std::nullopt;
    if (!offered) {
        return nullptr;
    }
    if (cli_ && *cli_ == *offered && cliCollector_) {
        return cliCollector_;
    }
    // A restarted companion or a moved tool: the old collector and the identities it recorded go.
    cliCollector_ = makeCLICollector_(*offered);
    // Stored after the factory has returned: if the factory throws, the old handle and old
    // collector still belong together.
    cli_ = std::move(offered);
    return cliCollector_;
}

std::shared_ptr<WindowSnapshotProviding> WindowSnapshotGetter::currentSource() {
    auto companion = currentCLICollector();
    return companion ? companion : axCollector_;
}

std::set<std::int32_t> WindowSnapshotGetter::unresponsiveProcesses() const {
    return restoreSource_ ? restoreSource_->unresponsiveProcesses() : std::set<std::int32_t>{};
}

Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotGetter::captureSnapshots() {
    // Dropped before the new capture starts, so a capture that throws leaves no source behind:
    // refreshes then throw, launched windows are ignored and the unresponsive set is empty.
    restoreSource_.reset();
    auto source = currentSource();
    auto capturing = source->captureSnapshots();
    auto snapshots = co_await std::move(capturing);
    // Pins the source chosen before the suspension, because asking `currentSource()` again here
    // could name one that did not make these snapshots.
    restoreSource_ = source;
    co_return snapshots;
}

Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotGetter::applicationSnapshots(std::string bundleIdentifier) {
    auto source = currentSource();
    auto reading = source->applicationSnapshots(std::move(bundleIdentifier));
    co_return co_await std::move(reading);
}

Task<std::optional<AXLiveWindowSnapshot>> WindowSnapshotGetter::windowSnapshot(CGWindowID windowID,
                                                                              std::string bundleIdentifier) {
    auto source = currentSource();
    auto reading = source->windowSnapshot(windowID, std::move(bundleIdentifier));
    co_return co_await std::move(reading);
}

Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotGetter::previewSnapshots() {
    auto source = currentSource();
    auto reading = source->previewSnapshots();
    co_return co_await std::move(reading);
}

Task<std::vector<AXLiveWindowSnapshot>>
WindowSnapshotGetter::refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) {
    // The local copy keeps the collector alive across the await even if a new capture resets
    // `restoreSource_` meanwhile.
    auto source = restoreSource_;
    if (!source) {
        throw WorkspaceRestoreError(
            WorkspaceRestoreError::UnexpectedFailure{"No window snapshot has been captured for this restore."});
    }
    auto reading = source->refreshSnapshots(std::move(windowIDs));
    co_return co_await std::move(reading);
}

void WindowSnapshotGetter::registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                                  std::optional<Foundation::Date> processLaunchDate) {
    if (restoreSource_) {
        restoreSource_->registerLaunchedWindow(windowID, pid, std::move(processLaunchDate));
    }
}

Task<std::vector<AXLiveWindowSnapshot>> capturedSnapshots(std::shared_ptr<WindowSnapshotProviding> provider,
                                                          std::string bundleIdentifier) {
    auto capturing = provider->captureSnapshots();
    auto snapshots = co_await std::move(capturing);
    std::vector<AXLiveWindowSnapshot> matching;
    for (auto& live : snapshots) {
        // The running application is looked up when the recorded identifier differs. If no
        // application has that pid any more, the window is left out.
        bool matches = live.snapshot.bundleIdentifier() == bundleIdentifier;
        if (!matches) {
            auto running = NSRunningApplication::runningApplicationWithProcessIdentifier(live.snapshot.rootPid);
            matches = running && WindowTools::stableBundleIdentifier(*running) == bundleIdentifier;
        }
        if (matches) {
            // Moving out of `snapshots` is fine because it is a local list that is not read again;
            // matches keep their capture order.
            matching.push_back(std::move(live));
        }
    }
    co_return matching;
}

} // namespace Workspace
