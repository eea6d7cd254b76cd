// The cost of recording every desktop into layouts, against the machine answering the same reads called directly.
//
// A 200-window world: 20 applications without templates, 10 windows each, spread over three displays with three
// desktops each. The recording is the create panel's layout capture through the system's runtime: the Automation
// check, one recording poll (window list, the window server's state, Accessibility, the layout refresh), the
// desktops resolved, every window recorded onto its desktop with the standalone provider. Its lower bound is the
// machine answering the reads that recording needs, asked for directly on one thread: the window list, the
// desktops of every display, and the Accessibility and window-server reads the poll makes per window. Everything
// runs on the simulated Mac and the virtual clock, so the timings are the program's own work. The recording's
// `lower_bound_ratio` counter is its time over the lower bound's, the two timed in turns on one Mac in the same
// iterations; `lower_bound_ms` is the lower bound's time there. `BM_RecordingLowerBound` times the reads alone.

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
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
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

using BenchmarkRun::fail;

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

// The bench world on a Mac of its own, with the standalone provider, no templates and Automation of System Events
// granted.
class BenchMac : public BenchmarkRun::LiveWindowsBenchMac {
public:
    BenchMac() : LiveWindowsBenchMac(benchWorld()) {
        machine().automation().setPermission("com.apple.systemevents", Simulator::AutomationPermission::granted);
        Workspace::WorkspaceEnvironment::setProvider(nullptr);
        Workspace::AppAdapter::shared().setTemplateCollections({});
    }
};

// The lower bound: the reads a recording needs, each answered by the machine, called directly on one thread.
class DirectReads : public BenchmarkRun::DirectWindowReads<DirectReads> {
public:
    explicit DirectReads(const BenchMac& mac) : DirectWindowReads(mac, windowCount) {
        for (const auto& [windowID, element] : elements_) {
            windowIDs_.insert(windowID);
        }
    }

    bool pass() const {
        auto list = CGWindowListCopyWindowInfo(kCGWindowListExcludeDesktopElements, kCGNullWindowID);
        auto infos = WindowTools::CGWindowsUtils::windowInfos(windowIDs_);
        std::size_t answered = 0;
        for (const auto& [windowID, element] : elements_) {
            answered += AccessibilityElement::multipleAttributeValues(element, names_, 0).has_value();
            benchmark::DoNotOptimize(SkyLightUtils::spacesForWindows({windowID}, 7));
        }
        auto displays = WindowTools::managedDisplaySpaces();
        benchmark::DoNotOptimize(list);
        return infos.size() == windowCount && answered == windowCount &&
               displays.size() == static_cast<std::size_t>(displayCount);
    }

private:
    std::set<CGWindowID> windowIDs_;
};

void BM_RecordingLowerBound(benchmark::State& state) {
    BenchMac mac;
    DirectReads(mac).timeAlone(state);
}

// The create panel's layout capture of every desktop through the system's runtime, with the elements of an earlier
// poll cached (as between two recordings), in turns with the lower bound's reads on the same Mac.
void BM_CaptureLayouts(benchmark::State& state) {
    BenchMac mac;
    DirectReads reads(mac);
    Workspace::WorkspaceRecorder::registerWithStore();
    auto store = Workspace::WorkspaceStore::make("RecorderBench", Workspace::WorkspaceSystemRuntime::makeShared(),
                                                 std::make_shared<Workspace::WorkspaceWindowIDRegistry>());
    auto recorder = store->recorder();
    auto recordedWindows = [&recorder]() -> std::size_t {
        return TestRuntime::run([&recorder]() -> Task<std::size_t> {
            auto capturing = recorder->captureLayouts(everyDesktop(), {});
            auto captured = co_await std::move(capturing);
            co_return captured ? captured->mappingsBySnapshotUUID.size() : 0;
        });
    };
    if (!reads.complete()) {
        fail(state, "the bench world does not have its 200 windows");
        return;
    }
    if (recordedWindows() != windowCount) {
        fail(state, "the warming recording did not record every window");
        return;
    }
    BenchmarkRun::timeAgainstLowerBound(
        state, "lower_bound_ratio",
        [&] {
            return BenchmarkRun::secondsOrFail(
                state, [&] { return recordedWindows() == windowCount; }, "a recording did not record every window");
        },
        [&] { return BenchmarkRun::secondsOrFail(state, reads, "a direct read went unanswered"); });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowCount));
}

// Work hops to other executors and threads, so wall time is the measure.
BENCHMARK(BM_RecordingLowerBound)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureLayouts)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The store lives in the user defaults.
    BenchmarkRun::PrivateFolders folders;
    return BenchmarkRun::main(argc, argv);
}
