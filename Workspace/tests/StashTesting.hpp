#pragma once

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"
#include "Workspace/tests/RecorderTesting.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The stasher on a simulated Mac: the system's runtime over the machine, with the permission answer and the
// live-window reads a test may change, and a provider that counts the companion's layout pause.
namespace StashTesting {

using namespace Workspace;
using Concurrency::Task;

// The system's runtime, with what a test changes in front of it.
class StashMacRuntime final : public WorkspaceRuntime {
public:
    std::shared_ptr<WorkspaceSystemRuntime> system = WorkspaceSystemRuntime::makeShared();
    bool automationGranted = true;
    // Changes every live window a poll gives.
    std::function<void(std::vector<AXLiveWindowSnapshot>&)> editPoll;
    // Displays whose topology read fails with the restore's own error.
    std::set<std::string> unreadableDisplays;
    // The connected displays as given, instead of the machine's.
    std::optional<std::vector<WorkspaceDisplaySnapshot>> displaysOverride;

    Task<bool> ensureAutomationPermission() override { co_return automationGranted; }
    Task<RecordingPoll> pollLiveWindows() override {
        auto polling = system->pollLiveWindows();
        auto poll = co_await std::move(polling);
        if (editPoll) {
            editPoll(poll.windows);
        }
        co_return poll;
    }
    Task<std::vector<AXLiveWindowSnapshot>> liveWindowSnapshots() override {
        auto polling = pollLiveWindows();
        co_return (co_await std::move(polling)).windows;
    }
    Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) override {
        if (unreadableDisplays.contains(displayIdentifier)) {
            throw WorkspaceRestoreError(WorkspaceRestoreError::DisplaySpacesUnavailable{displayIdentifier, ""});
        }
        return system->readRestoreDesktopTopology(std::move(displayIdentifier));
    }

    Task<std::vector<AXLiveWindowSnapshot>> prepareRestore() override { return system->prepareRestore(); }
    std::vector<CGWindowID> restoreWindowOrder() const override { return system->restoreWindowOrder(); }
    Task<std::optional<AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID windowID) override {
        return system->liveWindowSnapshot(windowID);
    }
    Task<std::vector<AXLiveWindowSnapshot>> restoreWindowSnapshots(std::optional<std::set<CGWindowID>> ids) override {
        return system->restoreWindowSnapshots(std::move(ids));
    }
    Task<std::vector<AXLiveWindowSnapshot>> launchedProcessWindowSnapshots(WorkspaceLaunchedWindow launched) override {
        return system->launchedProcessWindowSnapshots(std::move(launched));
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewWindowSnapshots() override {
        return system->previewWindowSnapshots();
    }
    std::exception_ptr recordingError() const override { return system->recordingError(); }
    Task<bool> switchToSpace(std::string spaceKey) override { return system->switchToSpace(std::move(spaceKey)); }
    Task<bool> moveWindowToSpace(CGWindowID windowID, std::string spaceKey, bool preferAXFrame) override {
        return system->moveWindowToSpace(windowID, std::move(spaceKey), preferAXFrame);
    }
    Task<void> applyFrame(CGRect frame, CGWindowID windowID, std::string displayIdentifier) override {
        return system->applyFrame(frame, windowID, std::move(displayIdentifier));
    }
    Task<WorkspaceLaunchedWindow> openWindowForSnapshot(AXWindowSnapshot window) override {
        return system->openWindowForSnapshot(std::move(window));
    }
    Task<WorkspaceLaunchedWindow> openWindowInRunningApplication(AXWindowSnapshot window,
                                                                 AppTemplateOperation operation) override {
        return system->openWindowInRunningApplication(std::move(window), std::move(operation));
    }
    std::optional<bool> isWindowOnlyInSpace(const std::string& spaceKey, CGWindowID windowID) override {
        return system->isWindowOnlyInSpace(spaceKey, windowID);
    }
    Task<bool> minimizeWindow(AXLiveWindowSnapshot window) override { return system->minimizeWindow(std::move(window)); }
    Task<bool> setFullScreen(bool fullScreen, AXLiveWindowSnapshot window) override {
        return system->setFullScreen(fullScreen, std::move(window));
    }
    Task<bool> setAppHidden(bool hidden, AXLiveWindowSnapshot window) override {
        return system->setAppHidden(hidden, std::move(window));
    }
    Task<void> focusWindow(AXLiveWindowSnapshot window) override { return system->focusWindow(std::move(window)); }
    Task<void> validateRestorePreconditions() override { return system->validateRestorePreconditions(); }
    std::vector<WorkspaceDisplaySnapshot> currentDisplays() override {
        return displaysOverride ? *displaysOverride : system->currentDisplays();
    }
    std::vector<std::string> currentDesktopSpaceUUIDs() override { return system->currentDesktopSpaceUUIDs(); }
    std::vector<std::string> currentSpaceUUIDs() override { return system->currentSpaceUUIDs(); }
    int desktopSpaceCount(const std::string& displayIdentifier) override {
        return system->desktopSpaceCount(displayIdentifier);
    }
    Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier) override {
        return system->readStashFullscreenTopology(std::move(displayIdentifier));
    }
    std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows) override {
        return system->resolveLogicalFrames(std::move(windows));
    }
};

// The recorder's provider, counting the layout pause and saying whether its end came in a cancelled task (which
// the companion's client refuses).
class StashProvider final : public WorkspaceEnvironmentProvider {
public:
    RecorderTesting::ProviderDouble recording;
    WorkspaceStashConfiguration configuration;
    std::exception_ptr beginError;
    // Runs inside `beginLayoutRestore`.
    std::function<void()> onBegin;
    int begins = 0;
    int ends = 0;
    int cancelledEnds = 0;
    // How many desktops had been removed when the pause ended.
    std::optional<int> removalsAtEnd;
    std::function<int()> removalsSoFar;
    // The toasts shown, in order.
    std::vector<std::string> toasts;

    WorkspaceStageConfiguration stageConfiguration() const override { return {}; }
    WorkspaceStashConfiguration stashConfiguration() const override { return configuration; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string& message) override { toasts.push_back(message); }
    Task<void> refreshLayoutState() override { return recording.refreshLayoutState(); }
    Task<void> beginLayoutRestore() override {
        ++begins;
        if (onBegin) {
            onBegin();
        }
        if (beginError) {
            std::rethrow_exception(beginError);
        }
        co_return;
    }
    Task<void> endLayoutRestore() override {
        ++ends;
        if (Concurrency::isCancelled()) {
            ++cancelledEnds;
        }
        if (removalsSoFar) {
            removalsAtEnd = removalsSoFar();
        }
        co_return;
    }
    Task<std::optional<std::string>>
    captureWindowLayout(std::string spaceUUID, std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID) override {
        return recording.captureWindowLayout(std::move(spaceUUID), std::move(snapshotUUIDByWindowID));
    }
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) override { co_return; }
    Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>, std::vector<AXLiveWindowSnapshot>,
                                                 std::string) override {
        co_return;
    }
    Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                          std::string) override {
        co_return;
    }
    Task<void> commitWindowLayout(std::string) override { co_return; }
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome, std::vector<AXLiveWindowSnapshot>) override { co_return; }
};

// Counts the restorer's three notifications while it lives; removed desktops by UUID, in order.
class RestorerNotifications {
public:
    explicit RestorerNotifications(const WorkspaceRestorer* restorer) {
        auto& center = Foundation::NotificationCenter::defaultCenter();
        auto observe = [&](std::string_view name, std::function<void(const Foundation::Notification&)> body) {
            tokens_.push_back(center.addObserver(std::string(name), restorer, std::move(body)));
        };
        observe(WorkspaceRestorer::willBeginNotification, [this](const Foundation::Notification&) { ++willBegin; });
        observe(WorkspaceRestorer::didFinishNotification, [this](const Foundation::Notification&) { ++didFinish; });
        observe(WorkspaceRestorer::desktopRemovedNotification, [this](const Foundation::Notification& note) {
            auto found = note.userInfo.find("spaceUUID");
            const std::string* text = found == note.userInfo.end() ? nullptr : found->second.getIf<std::string>();
            removed.push_back(text ? *text : "<no spaceUUID>");
        });
    }
    ~RestorerNotifications() {
        for (const auto& token : tokens_) {
            Foundation::NotificationCenter::defaultCenter().removeObserver(token);
        }
    }

    int willBegin = 0;
    int didFinish = 0;
    std::vector<std::string> removed;

private:
    std::vector<Foundation::NotificationCenter::ObserverToken> tokens_;
};

// Display A ("Built-in") with desktops A1 to A3 and display B ("External") with B1 and B2. The editor has windows on
// A1, A2 and B1, the viewer on A3, a stubborn application on B2 and the companion on A1.
inline const char* stashWorld = R"({
  "settings": {"automation": {"com.apple.finder": "granted"}},
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 25,
     "desktops": [{"uuid": "A1"}, {"uuid": "A2"}, {"uuid": "A3"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]], "menuBarHeight": 24,
     "desktops": [{"uuid": "B1"}, {"uuid": "B2"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Editor A1", "frame": [[100, 125], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Editor A2", "frame": [[200, 225], [500, 300]], "display": 1, "desktop": 2},
                 {"title": "Editor B1", "frame": [[1540, 100], [600, 400]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Viewer A3", "frame": [[300, 325], [400, 300]], "display": 1, "desktop": 3}]},
    {"bundleIdentifier": "com.example.stubborn", "name": "Stubborn",
     "windows": [{"title": "Stubborn B2", "frame": [[1600, 200], [400, 300]], "display": 2, "desktop": 2}]},
    {"bundleIdentifier": "com.quorvane.Vantrel", "name": "Vantrel",
     "windows": [{"title": "Companion", "frame": [[500, 425], [300, 200]], "display": 1, "desktop": 1}]}
  ],
  "frontmost": "com.example.editor"
})";

// A store of its own on the stash Mac, with the engines it makes, serving the stand-in tools.
class StashMac : public LiveCaptureTesting::LiveMac {
protected:
    StashMac() : LiveMac(stashWorld) {
        machine->serveControlSocket();
        WorkspaceEnvironment::setProvider(provider);
        NSModalPresenter::install(presenter);
        AppAdapter::shared().setTemplateCollections({});
        WorkspaceRecorder::registerWithStore();
        WorkspaceRestorer::registerFactory();
        store = makeStore(stashURL);
    }
    ~StashMac() override {
        Concurrency::MainActor::shared().drain();
        CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
        AppAdapter::shared().invalidateTemplateCache();
        NSModalPresenter::install(nullptr);
        WorkspaceEnvironment::setProvider(nullptr);
        machine->stopServingControlSocket();
    }

    std::shared_ptr<WorkspaceStore> makeStore(const Foundation::URL& url) {
        return WorkspaceStore::make("Stash-" + Foundation::UUID().uuidString(), runtime, registry, {}, url);
    }
    // The stasher of `on` (the fixture's store by default) with the test's clock and the given values.
    std::shared_ptr<WorkspaceStasher> makeStasher(WorkspaceStasher::Configuration configuration = {},
                                                  std::shared_ptr<WorkspaceStore> on = nullptr) {
        if (!configuration.now) {
            configuration.now = [] { return Foundation::Date{7000}; };
        }
        return WorkspaceStasher::make(on ? on : store, std::move(configuration));
    }
    Simulator::PID pidOf(const std::string& bundleIdentifier) const {
        return *machine->processForBundleIdentifier(bundleIdentifier);
    }
    std::vector<std::string> desktopsOf(Simulator::DisplayID display) const {
        std::vector<std::string> uuids;
        for (const auto& space : machine->spaces(display)) {
            if (space.type == Simulator::ordinarySpaceType) {
                uuids.push_back(space.uuid);
            }
        }
        return uuids;
    }
    static long logged(const std::string& text) {
        CoreSupport::Logger::flush();
        return LiveCaptureTesting::loggedCount(text);
    }

    TemplateTesting::TemporaryFolder temporary;
    std::shared_ptr<StashProvider> provider = std::make_shared<StashProvider>();
    std::shared_ptr<NSScriptedPresenter> presenter = std::make_shared<NSScriptedPresenter>();
    std::shared_ptr<StashMacRuntime> runtime = std::make_shared<StashMacRuntime>();
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    Foundation::URL stashURL = makeTestFolder("stash").appendingPathComponent("stash.json");
    std::shared_ptr<WorkspaceStore> store;
};

// A desktop of a display in the profile, with a layout of `windows` windows placed on it (none: no layout).
inline TargetDesktop addStashDesktop(WorkspaceProfile& profile, const std::string& displayIdentifier,
                                     bool fullScreen = false, std::optional<std::size_t> windows = std::nullopt) {
    auto found = std::find_if(profile.displays.begin(), profile.displays.end(), [&](const TargetDisplay& display) {
        return display.display.displayIdentifier == displayIdentifier;
    });
    if (found == profile.displays.end()) {
        profile.displays.push_back(TargetDisplay{WorkspaceTesting::display(displayIdentifier), {}});
        found = std::prev(profile.displays.end());
    }
    TargetDesktop desktop;
    desktop.display = found->display;
    desktop.isFullScreen = fullScreen;
    found->desktops.push_back(desktop);
    if (windows) {
        std::vector<AXWindowSnapshot> recorded;
        for (std::size_t index = 0; index < *windows; ++index) {
            recorded.push_back(WorkspaceTesting::window("com.example.app" + std::to_string(index), fullScreen));
        }
        auto binding = WorkspaceTesting::layout(desktop.display, std::move(recorded));
        profile.bindingRelationships.push_back(BindingRelationship{binding.id, desktop.id});
        profile.bindings.push_back(std::move(binding));
    }
    return desktop;
}

} // namespace StashTesting
