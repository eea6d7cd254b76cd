// The cost of capturing every live window, against the machine answering the same reads called directly.
//
// A 200-window world: 20 applications with 10 windows each on one display's two desktops. The capture merges
// the window list, the window server's private state and Accessibility into live-window records; its lower
// bound is the machine answering the reads that merge needs, asked for directly on one thread: the window
// list, one multi-attribute Accessibility read per window and the private state reads (desktops, ordered-in
// flags, the desktop table). Everything runs on the simulated Mac and the virtual clock, so the timings are
// the program's own work. The capture's `lower_bound_ratio` counter is its time over the lower bound's, the two
// timed in turns on one Mac in the same iterations; `lower_bound_ms` is the lower bound's time there.
// `BM_LiveCaptureLowerBound` times the reads alone.

#include "BenchmarkRun.hpp"
#include "LiveWindowsBenchMac.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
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
constexpr std::size_t windowCount = applicationCount * windowsPerApplication;

using BenchmarkRun::fail;

nlohmann::json benchWorld() {
    nlohmann::json applications = nlohmann::json::array();
    for (int application = 0; application < applicationCount; ++application) {
        nlohmann::json windows = nlohmann::json::array();
        for (int index = 0; index < windowsPerApplication; ++index) {
            double x = 20 + 30 * index;
            double y = 40 + 25 * application;
            windows.push_back({{"title", "Window " + std::to_string(index)},
                               {"frame", {{x, y}, {640, 420}}},
                               {"display", 1},
                               {"desktop", 1 + index % 2}});
        }
        applications.push_back({{"bundleIdentifier", "com.example.bench" + std::to_string(application)},
                                {"name", "Bench " + std::to_string(application)},
                                {"windows", windows}});
    }
    return {{"displays",
             {{{"id", 1},
               {"uuid", "BENCH-DISPLAY"},
               {"frame", {{0, 0}, {1920, 1200}}},
               {"menuBarHeight", 24},
               {"desktops", {{{"uuid", "BENCH-A"}}, {{"uuid", "BENCH-B"}}}}}}},
            {"applications", applications}};
}

// The bench world on a Mac of its own.
class BenchMac : public BenchmarkRun::LiveWindowsBenchMac {
public:
    BenchMac() : LiveWindowsBenchMac(benchWorld()) {}
};

// The lower bound: the reads the capture merges, each answered by the machine, called directly on one thread.
class DirectReads : public BenchmarkRun::DirectWindowReads<DirectReads> {
public:
    explicit DirectReads(const BenchMac& mac) : DirectWindowReads(mac, windowCount) {}

    bool pass() const {
        auto managed = SkyLightUtils::windowIDs(SkyLightUtils::allSpaceIDs(), 0,
                                                WindowTools::CGSCopyWindowsOptions{7}, 0, 0);
        auto list = CGWindowListCopyWindowInfo(kCGWindowListExcludeDesktopElements, kCGNullWindowID);
        std::set<CGWindowID> windowIDs;
        for (const auto& [windowID, element] : elements_) {
            windowIDs.insert(windowID);
        }
        auto infos = WindowTools::CGWindowsUtils::windowInfos(windowIDs);
        std::size_t answered = 0;
        for (const auto& [windowID, element] : elements_) {
            answered += AccessibilityElement::multipleAttributeValues(element, names_, 0).has_value();
            benchmark::DoNotOptimize(SkyLightUtils::spacesForWindows({windowID}, 7));
            benchmark::DoNotOptimize(SkyLightUtils::isWindowOrderedIn(windowID));
        }
        auto displays = WindowTools::managedDisplaySpaces();
        benchmark::DoNotOptimize(managed);
        benchmark::DoNotOptimize(list);
        benchmark::DoNotOptimize(displays);
        return infos.size() == windowCount && answered == windowCount;
    }
};

void BM_LiveCaptureLowerBound(benchmark::State& state) {
    BenchMac mac;
    DirectReads(mac).timeAlone(state);
}

// The capture as the engine makes it, with the elements of an earlier capture cached (as between two
// captures), in turns with the lower bound's reads on the same Mac.
void BM_CaptureSnapshots(benchmark::State& state) {
    BenchMac mac;
    DirectReads reads(mac);
    auto collector = Workspace::WindowSnapshotAXCollector::make();
    auto capture = [&collector]() -> std::size_t {
        return TestRuntime::run([&collector]() -> Task<std::size_t> {
            co_return (co_await collector->captureSnapshots()).size();
        });
    };
    if (!reads.complete()) {
        fail(state, "the bench world does not have its 200 windows");
        return;
    }
    if (capture() != windowCount) {
        fail(state, "the warming capture did not give every window");
        return;
    }
    BenchmarkRun::timeAgainstLowerBound(
        state, "lower_bound_ratio",
        [&] {
            return BenchmarkRun::secondsOrFail(
                state, [&] { return capture() == windowCount; }, "a capture did not give every window");
        },
        [&] { return BenchmarkRun::secondsOrFail(state, reads, "a direct read went unanswered"); });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowCount));
}

// Work hops to other executors and threads, so wall time is the measure.
BENCHMARK(BM_LiveCaptureLowerBound)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureSnapshots)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
