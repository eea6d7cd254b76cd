/*
 * Keeps a process-wide slot with the provider in force and the alert presenter, and supplies the
 * standalone provider that fills it until a host installs another. The slot's mutex guards both
 * members, and the accessors hand out copies, so providers and presenters run with the lock
 * released. A message goes to the presenter if one is installed, otherwise to the provider's
 * toast; the standalone toast looks for a presenter again and then logs. Some default bodies at
 * the top forward optional provider calls to required ones.
 */
#include "Workspace/Store/WorkspaceEnvironment.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include <mutex>

namespace Workspace {

using Concurrency::MainActor;
using Concurrency::Task;

// MARK: - Default bodies of the interface

Task<std::optional<std::string>> WorkspaceEnvironmentProvider::captureWindowLayout(std::string,
                                                                                    std::map<CGWindowID, Foundation::UUID>) {
    co_return std::nullopt;
}

Task<void> WorkspaceEnvironmentProvider::acceptRestoredWindowLayout(std::string spaceUUID, std::string displayIdentifier,
                                                                    std::vector<AXLiveWindowSnapshot> windows) {
    // The set drops repeats and order: snapshots numbered 7, 9 and 7 are registered as {7, 9}. An
    // empty list still leads to a registration, with an empty set.
    std::set<CGWindowID> windowIDs;
    for (const auto& window : windows) {
        windowIDs.insert(window.windowID);
    }
    co_await registerRestoredWindows(std::move(spaceUUID), std::move(displayIdentifier), std::move(windowIDs));
}

Task<void> WorkspaceEnvironmentProvider::refreshLayoutState(std::set<CGWindowID>) {
    // Virtual dispatch takes this to the implementing provider's full refresh. The window numbers
    // are not passed on.
    auto refreshing = refreshLayoutState();
    co_await std::move(refreshing);
}

Task<bool> WorkspaceEnvironmentProvider::isRestoredLayoutReady(std::string, std::string) { co_return true; }

Task<void> WorkspaceEnvironmentProvider::didFinishRestore(WorkspaceRestoreOutcome outcome,
                                                          std::vector<AXLiveWindowSnapshot> windows) {
    co_await restoreDidFinish(std::move(outcome), std::move(windows));
}

// MARK: - The standalone provider

namespace {

WorkspaceStageConfiguration standaloneStageConfiguration() {
    WorkspaceStageConfiguration configuration;
    configuration.isEnabled = true;
    configuration.isHidden = false;
    configuration.glassEffectStyle = Utils::LiquidGlassStyle{3, std::nullopt, std::nullopt};
    configuration.screen = WorkspaceStageConfiguration::ScreenSelection::currentMouse();
    configuration.edgeHoverDwellDuration = 0.2;
    configuration.edgeLeaveDismissDelay = 0.2;
    configuration.edge = WorkspaceStageConfiguration::Edge::left;
    configuration.gap = 0;
    return configuration;
}

// Every asynchronous member of the standalone provider finishes on the main actor.
Task<void> onMainActor() { co_await MainActor::hop(); }

// Code holding the mutex must not call a provider or presenter: std::mutex is not recursive, and
// either may come back to WorkspaceEnvironment, as the standalone showToast does.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<WorkspaceEnvironmentProvider> provider;
    WorkspaceAlertPresenter alertPresenter;
};

Slot& slot() {
    // Made once, safely against a concurrent first use.
    static auto* shared = [] {
        // Never deleted, so the slot stays usable while other static objects are destroyed at
        // exit. The provider is put in before the pointer is returned, so no reader can find a new
        // slot without one.
        auto* made = new Slot();
        made->provider = std::make_shared<DefaultWorkspaceEnvironmentProvider>();
        return made;
    }();
    return *shared;
}

} // namespace

DefaultWorkspaceEnvironmentProvider::DefaultWorkspaceEnvironmentProvider()
    : workspaceStageConfiguration(standaloneStageConfiguration()) {}

void DefaultWorkspaceEnvironmentProvider::showToast(const std::string& message) {
    if (auto present = WorkspaceEnvironment::alertPresenter()) {
        present(message, Foundation::localizedString("OK"));
    } else {
        CoreSupport::Logger::info(message);
    }
}

// A plain function that returns the task of onMainActor, like the overrides below it. Their
// arguments are not carried into that task, so it reads nothing the caller passed.
Task<void> DefaultWorkspaceEnvironmentProvider::refreshLayoutState() { return onMainActor(); }
Task<void> DefaultWorkspaceEnvironmentProvider::beginLayoutRestore() { return onMainActor(); }
Task<void> DefaultWorkspaceEnvironmentProvider::endLayoutRestore() { return onMainActor(); }
Task<void> DefaultWorkspaceEnvironmentProvider::registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) {
    return onMainActor();
}
Task<void> DefaultWorkspaceEnvironmentProvider::applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>,
                                                                                  std::vector<AXLiveWindowSnapshot>,
                                                                                  std::string) {
    return onMainActor();
}
Task<void> DefaultWorkspaceEnvironmentProvider::applyRestoredBindingLayout(const WorkspaceRestoreResult&,
                                                                           std::vector<AXLiveWindowSnapshot>,
                                                                           std::string) {
    return onMainActor();
}
Task<void> DefaultWorkspaceEnvironmentProvider::commitWindowLayout(std::string) { return onMainActor(); }
Task<void> DefaultWorkspaceEnvironmentProvider::restoreDidFinish(WorkspaceRestoreOutcome,
                                                                 std::vector<AXLiveWindowSnapshot>) {
    return onMainActor();
}

// MARK: - The slot

std::shared_ptr<WorkspaceEnvironmentProvider> WorkspaceEnvironment::provider() {
    auto& shared = slot();
    // The shared_ptr is copied under the lock, so a caller keeps its provider alive even if
    // setProvider replaces it meanwhile.
    std::lock_guard lock(shared.mutex);
    return shared.provider;
}

void WorkspaceEnvironment::setProvider(std::shared_ptr<WorkspaceEnvironmentProvider> provider) {
    // Null never reaches the slot, which lets showMessage dereference provider() without a check.
    // The substitute is built before the lock is taken.
    if (!provider) {
        provider = std::make_shared<DefaultWorkspaceEnvironmentProvider>();
    }
    auto& shared = slot();
    // The old provider goes after the lock is given up.
    std::shared_ptr<WorkspaceEnvironmentProvider> released;
    std::lock_guard lock(shared.mutex);
    released = std::exchange(shared.provider, std::move(provider));
}

void WorkspaceEnvironment::setAlertPresenter(WorkspaceAlertPresenter presenter) {
    auto& shared = slot();
    std::lock_guard lock(shared.mutex);
    shared.alertPresenter = std::move(presenter);
}

WorkspaceAlertPresenter WorkspaceEnvironment::alertPresenter() {
    auto& shared = slot();
    std::lock_guard lock(shared.mutex);
    return shared.alertPresenter;
}

void WorkspaceEnvironment::showMessage(const std::string& message) {
    if (auto present = alertPresenter()) {
        present(message, Foundation::localizedString("OK"));
    } else {
        provider()->showToast(message);
    }
}

} // namespace Workspace
