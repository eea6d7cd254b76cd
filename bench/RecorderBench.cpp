// The cost of recording every desktop into layouts, against the machine answering the same reads called directly.
//
// A 200-window world: 20 applications without templates, 10 windows each, spread over three displays with three
// desktops each. The recording is the create panel's layout capture: one recording poll (window list, the window
// server's state, Accessibility), the desktops resolved, every window recorded onto its desktop with the
// standalone provider. Its lower bound is the machine answering the reads that recording needs, asked for directly
// on one thread: the window list, the desktops of every display, and the Accessibility and window-server reads the
// poll makes per window. Everything runs on the simulated Mac and the virtual clock, so the timings are the
// program's own work. The recording's `lower_bound_ratio` counter is its time over the lower bound's, measured in
// the same run.

#include "BenchmarkRun.hpp"
#include "LiveWindowsBenchMac.hpp"
#include "PrivateFolders.hpp"
#include "SpreadWindowsWorld.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using WindowTools::SkyLightUtils;

constexpr int applicationCount = 20;
constexpr int windowsPerApplication = 10;
constexpr int displayCount = 3;
constexpr int desktopsPerDisplay = 3;
constexpr std::size_t windowCount = applicationCount * windowsPerApplication;

std::atomic<double> lowerBoundSeconds{0};

using BenchmarkRun::fail;
using BenchmarkRun::meanSecondsPerIteration;

const BenchmarkRun::SpreadWindowsWorld spreadWorld{"BENCH", "com.example.bench", "Bench ", applicationCount,
                                                   windowsPerApplication, displayCount, desktopsPerDisplay};

std::string desktopUUID(int display, int desktop) { return spreadWorld.desktopUUID(display, desktop); }

nlohmann::json benchWorld() { return spreadWorld.json(); }

std::vector<std::string> everyDesktop() {
    std::vector<std::string> uuids;
    for (int display = 1; display <= displayCount; ++display) {
        for (int desktop = 1; desktop <= desktopsPerDisplay; ++desktop) {
            uuids.push_back(desktopUUID(display, desktop));
        }
    }
    return uuids;
}

// The recording reads of the seam over an Accessibility collector of their own, as the system's runtime makes
// them; a recording needs nothing else of it.
class RecordingReadsRuntime final : public Workspace::WorkspaceRuntime {
public:
    Task<RecordingPoll> pollLiveWindows() override {
        auto capturing = collector_->captureSnapshots();
        RecordingPoll poll;
        poll.windows = co_await std::move(capturing);
        co_return poll;
    }
    Task<std::vector<Workspace::AXLiveWindowSnapshot>> liveWindowSnapshots() override {
        auto capturing = collector_->captureSnapshots();
        auto windows = co_await std::move(capturing);
        co_return windows;
    }
    std::exception_ptr recordingError() const override { return nullptr; }
    Task<bool> ensureAutomationPermission() override { co_return true; }
    std::vector<Workspace::WorkspaceDisplaySnapshot> currentDisplays() override {
        return Workspace::WorkspaceDisplaySnapshot::currentDisplays();
    }

    Task<std::vector<Workspace::AXLiveWindowSnapshot>> prepareRestore() override { unused(); }
    std::vector<CGWindowID> restoreWindowOrder() const override { unused(); }
    Task<std::optional<Workspace::AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID) override { unused(); }
    Task<std::vector<Workspace::AXLiveWindowSnapshot>>
    restoreWindowSnapshots(std::optional<std::set<CGWindowID>>) override {
        unused();
    }
    Task<std::vector<Workspace::AXLiveWindowSnapshot>> previewWindowSnapshots() override { unused(); }
    Task<bool> switchToSpace(std::string) override { unused(); }
    Task<bool> moveWindowToSpace(CGWindowID, std::string, bool) override { unused(); }
    Task<void> applyFrame(CGRect, CGWindowID, std::string) override { unused(); }
    Task<Workspace::WorkspaceLaunchedWindow> openWindowForSnapshot(Workspace::AXWindowSnapshot) override { unused(); }
    Task<Workspace::WorkspaceLaunchedWindow> openWindowInRunningApplication(Workspace::AXWindowSnapshot,
                                                                           Workspace::AppTemplateOperation) override {
        unused();
    }
    std::optional<bool> isWindowOnlyInSpace(const std::string&, CGWindowID) override { unused(); }
    Task<bool> minimizeWindow(Workspace::AXLiveWindowSnapshot) override { unused(); }
    Task<bool> setFullScreen(bool, Workspace::AXLiveWindowSnapshot) override { unused(); }
    Task<bool> setAppHidden(bool, Workspace::AXLiveWindowSnapshot) override { unused(); }
    Task<void> focusWindow(Workspace::AXLiveWindowSnapshot) override { unused(); }
    Task<void> validateRestorePreconditions() override { unused(); }
    std::vector<std::string> currentDesktopSpaceUUIDs() override { unused(); }
    std::vector<std::string> currentSpaceUUIDs() override { unused(); }
    int desktopSpaceCount(const std::string&) override { unused(); }
    Task<std::vector<std::string>> readRestoreDesktopTopology(std::string) override { unused(); }
    Task<std::vector<std::string>> readStashFullscreenTopology(std::string) override { unused(); }
    std::vector<Workspace::AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<Workspace::AXLiveWindowSnapshot> windows) override {
        return windows;
    }

private:
    [[noreturn]] static void unused() { throw std::logic_error("not part of a recording"); }

    std::shared_ptr<Workspace::WindowSnapshotAXCollector> collector_ = Workspace::WindowSnapshotAXCollector::make();
};

// The bench world on a Mac of its own, with the standalone provider and no templates.
class BenchMac : public BenchmarkRun::LiveWindowsBenchMac {
public:
    BenchMac() : LiveWindowsBenchMac(benchWorld()) {
        Workspace::WorkspaceEnvironment::setProvider(nullptr);
        Workspace::AppAdapter::shared().setTemplateCollections({});
    }
};

// The lower bound: the reads a recording needs, each answered by the machine, called directly on one thread.
void BM_RecordingLowerBound(benchmark::State& state) {
    BenchMac mac;
    std::vector<std::pair<CGWindowID, AXUIElementRef>> elements;
    for (const auto& window : mac.machine().windowsFrontToBack()) {
        auto element = mac.machine().windowElement(window.id);
        if (element && window.title.rfind("Window ", 0) == 0) {
            auto made = ::AXUIElement::make(::AXUIElement::Kind::element, window.owner, *element);
            AXUIElementSetMessagingTimeout(made, 0.5f);
            elements.emplace_back(window.id, made);
        }
    }
    if (elements.size() != windowCount) {
        fail(state, "the bench world does not have its 200 windows");
        return;
    }
    const std::vector<std::string> names{"AXMinimized", "AXFullScreen", "AXRole", "AXSubrole", "AXModal"};
    std::set<CGWindowID> windowIDs;
    for (const auto& [windowID, element] : elements) {
        windowIDs.insert(windowID);
    }
    auto reads = [&] {
        auto list = CGWindowListCopyWindowInfo(kCGWindowListExcludeDesktopElements, kCGNullWindowID);
        auto infos = WindowTools::CGWindowsUtils::windowInfos(windowIDs);
        std::size_t answered = 0;
        for (const auto& [windowID, element] : elements) {
            answered += AccessibilityElement::multipleAttributeValues(element, names, 0).has_value();
            benchmark::DoNotOptimize(SkyLightUtils::spacesForWindows({windowID}, 7));
        }
        auto displays = WindowTools::managedDisplaySpaces();
        benchmark::DoNotOptimize(list);
        return infos.size() == windowCount && answered == windowCount &&
               displays.size() == static_cast<std::size_t>(displayCount);
    };
    double mean = meanSecondsPerIteration(state, [&] {
        bool complete = TestRuntime::run([&]() -> Task<bool> { co_return reads(); });
        if (!complete) {
            fail(state, "a direct read went unanswered");
        }
        return complete;
    });
    lowerBoundSeconds = mean;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowCount));
}

// The create panel's layout capture of every desktop, with the elements of an earlier poll cached (as between two
// recordings).
void BM_CaptureLayouts(benchmark::State& state) {
    BenchMac mac;
    Workspace::WorkspaceRecorder::registerWithStore();
    auto store = Workspace::WorkspaceStore::make("RecorderBench", std::make_shared<RecordingReadsRuntime>(),
                                                 std::make_shared<Workspace::WorkspaceWindowIDRegistry>());
    auto recorder = store->recorder();
    auto recordedWindows = [&recorder]() -> std::size_t {
        return TestRuntime::run([&recorder]() -> Task<std::size_t> {
            auto capturing = recorder->captureLayouts(everyDesktop(), {});
            auto captured = co_await std::move(capturing);
            co_return captured ? captured->mappingsBySnapshotUUID.size() : 0;
        });
    };
    if (recordedWindows() != windowCount) {
        fail(state, "the warming recording did not record every window");
        return;
    }
    double mean = meanSecondsPerIteration(state, [&] {
        if (recordedWindows() != windowCount) {
            fail(state, "a recording did not record every window");
            return false;
        }
        return true;
    });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowCount));
    if (double lower = lowerBoundSeconds.load(); lower > 0 && mean > 0) {
        state.counters["lower_bound_ratio"] = mean / lower;
    }
}

// Work hops to other executors and threads, so wall time is the measure. The lower bound runs first, so the
// recording can report its ratio to it.
BENCHMARK(BM_RecordingLowerBound)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureLayouts)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The store lives in the user defaults.
    BenchmarkRun::PrivateFolders folders;
    return BenchmarkRun::main(argc, argv);
}
