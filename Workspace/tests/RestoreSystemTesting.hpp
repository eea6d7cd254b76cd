#pragma once

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Workspace/Companion/WindowSnapshotGetter.hpp"
#include "Workspace/Companion/WindowSnapshotSetter.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The restorer's stages through the system's own runtime on a simulated Mac: real Accessibility reads and
// changes, real desktop switches by hot key, the window server's pace.
namespace RestoreSystemTesting {

using namespace Workspace;
using Concurrency::Task;

// Two displays. A holds A1, a full-screen Space, A2 and A3 (desktops 1 to 3); B holds B1 and B2 (desktops 4
// and 5).
// The editor has a window on A1, on A2 and on B1; the viewer one on A1.
inline const char* restoreSystemWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A-FULL", "type": 4}, {"uuid": "SPACE-A2"},
                  {"uuid": "SPACE-A3"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "SPACE-B1"}, {"uuid": "SPACE-B2"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Front", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Other desktop", "frame": [[120, 120], [600, 400]], "display": 1, "desktop": 3},
                 {"title": "External", "frame": [[1500, 100], [800, 600]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Viewer", "frame": [[300, 200], [500, 300]], "display": 1, "desktop": 1}]}
  ],
  "frontmost": "com.example.editor"
})";

// The restore collector with a count of its reads, a wait before each (a slow application, say) and a step the
// test runs after each.
class CountedWindowSource final : public WindowSnapshotProviding {
public:
    explicit CountedWindowSource(std::shared_ptr<WindowSnapshotProviding> inner) : inner(std::move(inner)) {}

    std::shared_ptr<WindowSnapshotProviding> inner;
    int refreshCount = 0;
    std::function<Task<void>(std::optional<std::set<CGWindowID>>)> beforeRefresh;
    std::function<void()> afterRefresh;

    Task<std::vector<AXLiveWindowSnapshot>> captureSnapshots() override { return inner->captureSnapshots(); }
    Task<std::vector<AXLiveWindowSnapshot>> applicationSnapshots(std::string bundleIdentifier) override {
        return inner->applicationSnapshots(std::move(bundleIdentifier));
    }
    Task<std::optional<AXLiveWindowSnapshot>> windowSnapshot(CGWindowID windowID, std::string bundle) override {
        return inner->windowSnapshot(windowID, std::move(bundle));
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewSnapshots() override { return inner->previewSnapshots(); }
    Task<std::vector<AXLiveWindowSnapshot>> refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) override {
        ++refreshCount;
        if (beforeRefresh) {
            auto waiting = beforeRefresh(windowIDs);
            co_await std::move(waiting);
        }
        auto refreshing = inner->refreshSnapshots(std::move(windowIDs));
        auto windows = co_await std::move(refreshing);
        if (afterRefresh) {
            afterRefresh();
        }
        co_return windows;
    }
    void registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                std::optional<Foundation::Date> processLaunchDate) override {
        inner->registerLaunchedWindow(windowID, pid, processLaunchDate);
    }
};

// A store and a restorer over `WorkspaceSystemRuntime` with the built-in getters and setter. Desktops switch by
// their hot keys. `capture()` makes the restore capture every per-window read of the runtime needs.
class SystemRestorerTest : public LiveCaptureTesting::LiveMac {
protected:
    explicit SystemRestorerTest(const char* json = restoreSystemWorld) : LiveMac(json) {
        auto& info = Foundation::ProcessInfo::processInfo();
        savedVersion = info.operatingSystemVersion();
        savedBuild = info.operatingSystemBuild();
        info.setOperatingSystemVersion({27, 0, 0}, "24A335");
        collector = std::make_shared<CountedWindowSource>(WindowSnapshotGetter::makeBuiltIn());
        runtime = std::make_shared<WorkspaceSystemRuntime>(
            collector, WindowSnapshotSetter::makeBuiltIn(), WindowSnapshotGetter::makeBuiltIn(),
            [](std::set<CGWindowID>) -> Task<void> { co_return; }, WorkspaceRestoreApplicationQueue::make());
        store = WorkspaceStore::make(storeName, runtime, registry, {}, stashURL);
        restorer = WorkspaceRestorer::make(store, runtime, registry, Concurrency::seconds(0.3), nullptr);
    }
    ~SystemRestorerTest() override {
        CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(savedVersion, savedBuild);
    }

    template <class Body> void run(Body body) { Concurrency::TestRuntime::run(std::move(body)); }

    // The restore capture; the windows it found are kept by title.
    Task<void> capture() {
        auto preparing = runtime->prepareRestore();
        captured = co_await std::move(preparing);
    }
    // Puts the window into full screen through the runtime and captures again once it is there.
    Task<void> captureWithFullScreenWindow(const char* title) {
        co_await capture();
        auto entering = runtime->setFullScreen(true, capturedWindow(title));
        EXPECT_TRUE(co_await std::move(entering));
        co_await Concurrency::sleep(Concurrency::seconds(5));
        co_await capture();
    }
    AXLiveWindowSnapshot capturedWindow(const std::string& title) const {
        auto id = window(title);
        for (const auto& live : captured) {
            if (live.windowID == id) {
                return live;
            }
        }
        throw std::runtime_error("not captured: " + title);
    }

    std::shared_ptr<WorkspaceRestoreSession>
    makeSession(std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> displays,
                std::map<std::string, std::string> visibleBefore = {}) {
        return std::make_shared<WorkspaceRestoreSession>(store, profile, progress, std::move(displays),
                                                         std::move(visibleBefore), std::vector<CGWindowID>{});
    }

    // The desktop a display shows now.
    std::string shownOn(Simulator::DisplayID display) const { return machine->space(*machine->currentSpace(display))->uuid; }
    // Turns off the hot key of desktop `number`: a switch to it cannot be made.
    void disableDesktopHotKey(int number) {
        machine->setSymbolicHotKey(117 + number, Simulator::SymbolicHotKey{static_cast<std::uint16_t>(17 + number),
                                                                           0x40000, false});
    }

    Foundation::OperatingSystemVersion savedVersion;
    std::string savedBuild;
    std::string storeName = "Tests-" + Foundation::UUID().uuidString();
    Foundation::URL stashURL = makeTestFolder("stash").appendingPathComponent("stash.json");
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    std::shared_ptr<CountedWindowSource> collector;
    std::shared_ptr<WorkspaceSystemRuntime> runtime;
    std::shared_ptr<WorkspaceStore> store;
    std::shared_ptr<WorkspaceRestorer> restorer;
    WorkspaceProfile profile = WorkspaceTesting::emptyProfile("Restored");
    std::shared_ptr<WorkspaceRestoreProgress> progress = std::make_shared<WorkspaceRestoreProgress>();
    std::vector<AXLiveWindowSnapshot> captured;
};

} // namespace RestoreSystemTesting
