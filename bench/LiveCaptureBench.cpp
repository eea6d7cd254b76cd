// The cost of capturing every live window, against the machine answering the same reads called directly.
//
// A 200-window world: 20 applications with 10 windows each on one display's two desktops. The capture merges
// the window list, the window server's private state and Accessibility into live-window records; its lower
// bound is the machine answering the reads that merge needs, asked for directly on one thread: the window
// list, one multi-attribute Accessibility read per window and the private state reads (desktops, ordered-in
// flags, the desktop table). Everything runs on the simulated Mac and the virtual clock, so the timings are
// the program's own work. The capture's `lower_bound_ratio` counter is its time over the lower bound's,
// measured in the same run.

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

#include <atomic>
#include <chrono>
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

// The lower bound's mean wall time per iteration, in seconds, once measured.
std::atomic<double> lowerBoundSeconds{0};

using BenchmarkRun::fail;
using BenchmarkRun::meanSecondsPerIteration;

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
void BM_LiveCaptureLowerBound(benchmark::State& state) {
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
    auto reads = [&] {
        auto managed = SkyLightUtils::windowIDs(SkyLightUtils::allSpaceIDs(), 0,
                                                WindowTools::CGSCopyWindowsOptions{7}, 0, 0);
        auto list = CGWindowListCopyWindowInfo(kCGWindowListExcludeDesktopElements, kCGNullWindowID);
        std::set<CGWindowID> windowIDs;
        for (const auto& [windowID, element] : elements) {
            windowIDs.insert(windowID);
        }
        auto infos = WindowTools::CGWindowsUtils::windowInfos(windowIDs);
        std::size_t answered = 0;
        for (const auto& [windowID, element] : elements) {
            answered += AccessibilityElement::multipleAttributeValues(element, names, 0).has_value();
            benchmark::DoNotOptimize(SkyLightUtils::spacesForWindows({windowID}, 7));
            benchmark::DoNotOptimize(SkyLightUtils::isWindowOrderedIn(windowID));
        }
        auto displays = WindowTools::managedDisplaySpaces();
        benchmark::DoNotOptimize(managed);
        benchmark::DoNotOptimize(list);
        benchmark::DoNotOptimize(displays);
        return infos.size() == windowCount && answered == windowCount;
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

// The capture as the engine makes it, with the elements of an earlier capture cached (as between two
// captures).
void BM_CaptureSnapshots(benchmark::State& state) {
    BenchMac mac;
    auto collector = Workspace::WindowSnapshotAXCollector::make();
    auto capture = [&collector]() -> std::size_t {
        return TestRuntime::run([&collector]() -> Task<std::size_t> {
            co_return (co_await collector->captureSnapshots()).size();
        });
    };
    if (capture() != windowCount) {
        fail(state, "the warming capture did not give every window");
        return;
    }
    double mean = meanSecondsPerIteration(state, [&] {
        if (capture() != windowCount) {
            fail(state, "a capture did not give every window");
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
// capture can report its ratio to it.
BENCHMARK(BM_LiveCaptureLowerBound)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureSnapshots)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
