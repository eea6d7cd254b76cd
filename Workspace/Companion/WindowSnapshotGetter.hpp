#pragma once

#include "Workspace/Capture/WindowSnapshotProviding.hpp"
#include "Workspace/Companion/WorkspaceVantrelCLI.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Workspace {

// Reads live windows through the companion collector while its provider offers a handle on the companion's tool,
// and through its Accessibility collector otherwise. A full capture pins the source that made it: refreshes and
// launched windows go to that source alone, so a restore keeps reading where its windows were captured. One
// companion collector is kept while the provider offers an equal handle. Main actor.
class WindowSnapshotGetter : public WindowSnapshotProviding {
public:
    using CLIProvider = std::function<std::optional<WorkspaceVantrelCLI>()>;
    using CLICollectorFactory = std::function<std::shared_ptr<WindowSnapshotProviding>(const WorkspaceVantrelCLI&)>;

    WindowSnapshotGetter(CLIProvider cliProvider, CLICollectorFactory makeCLICollector,
                         std::shared_ptr<WindowSnapshotProviding> axCollector);

    // The built-in getter: no handle is ever offered, so its own new Accessibility collector serves.
    static std::shared_ptr<WindowSnapshotGetter> makeBuiltIn();
    // The companion collector for a handle: commands through the handle's `execute`, ordered-in flags from the
    // window server.
    static std::shared_ptr<WindowSnapshotProviding> makeCLICollectorFor(const WorkspaceVantrelCLI& cli);

    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> captureSnapshots() override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> applicationSnapshots(std::string bundleIdentifier) override;
    Concurrency::Task<std::optional<AXLiveWindowSnapshot>> windowSnapshot(CGWindowID windowID,
                                                                         std::string bundleIdentifier) override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> previewSnapshots() override;
    // Throws `WorkspaceRestoreError` (unexpected failure) before any capture has succeeded.
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) override;
    void registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                std::optional<Foundation::Date> processLaunchDate) override;
    // Those of the source that made the last full capture.
    std::set<std::int32_t> unresponsiveProcesses() const override;

    const std::shared_ptr<WindowSnapshotProviding>& axCollector() const { return axCollector_; }
    const std::optional<WorkspaceVantrelCLI>& cli() const { return cli_; }
    const std::shared_ptr<WindowSnapshotProviding>& cliCollector() const { return cliCollector_; }
    const std::shared_ptr<WindowSnapshotProviding>& restoreSource() const { return restoreSource_; }

private:
    std::shared_ptr<WindowSnapshotProviding> currentCLICollector();
    std::shared_ptr<WindowSnapshotProviding> currentSource();

    CLIProvider cliProvider_;
    CLICollectorFactory makeCLICollector_;
    std::shared_ptr<WindowSnapshotProviding> axCollector_;
    std::optional<WorkspaceVantrelCLI> cli_;
    std::shared_ptr<WindowSnapshotProviding> cliCollector_;
    std::shared_ptr<WindowSnapshotProviding> restoreSource_;
};

// The windows of one application from a full capture of `provider`: matched by the recorded bundle identifier,
// else by the identifier of the running application that has the window's root pid.
Concurrency::Task<std::vector<AXLiveWindowSnapshot>> capturedSnapshots(std::shared_ptr<WindowSnapshotProviding> provider,
                                                                       std::string bundleIdentifier);

} // namespace Workspace
