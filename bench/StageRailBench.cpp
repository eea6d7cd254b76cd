// The stage rail's cost per pointer move against the least work a move must do.
//
// Each move the rail hears reads the stage configuration afresh (it may have changed in the preferences); that
// read is the lower bound. Timed on one simulated Mac, in one run: a move in the middle of the screen with the rail
// hidden (the edge band test), a move over the shown rail (the pass-through and rail-zone test), and one read of
// the configuration through the environment. `ratio_hidden` and `ratio_shown` are each move's time over the
// read's. The program exits with 1 when the rail does not come in. Nothing checks the timings.

#include "BenchmarkRun.hpp"
#include "PrivateFolders.hpp"

#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"
#include "Workspace/tests/StageTesting.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/ScreenSpaceMonitor.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "WindowTools/Monitoring/SharedMonitorsForTesting.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

using namespace Workspace;
using Concurrency::Task;

constexpr int movesPerRound = 2000;

template <class Body> double secondsPerCall(int count, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        body(i);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void BM_StageRailPointerMove(benchmark::State& state) {
    BenchmarkRun::PrivateFolders folders;
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation(machine);
    machine->connectDisplay(Simulator::DisplaySpec{});
    auto provider = std::make_shared<StageTesting::StageProvider>();
    provider->configuration.gap = 10;
    WorkspaceEnvironment::setProvider(provider);
    const auto stashFolder = std::filesystem::temp_directory_path() / ("stage-rail-bench-" + Foundation::UUID().uuidString());
    auto store = WorkspaceStore::make("StageRailBench", nullptr, std::make_shared<WorkspaceWindowIDRegistry>(), {},
                                      Foundation::URL::fileURLWithPath((stashFolder / "stash.json").string()));
    auto controller = WorkspacePreviewWindowController::make();

    double hidden = 0, shown = 0, read = 0;
    bool cameIn = true;
    for (auto _ : state) {
        Concurrency::TestRuntime::run([&]() -> Task<void> {
            for (const auto& screen : NSScreen::screens()) {
                (void)WindowTools::monitoredSpace(*screen);
            }
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
            controller->activate(store);
            hidden += secondsPerCall(movesPerRound, [&](int i) {
                controller->handleMouseMoved(CGPointMake(600 + i % 7, 450));
            });
            const Foundation::UUID key;
            controller->holdVisibility(key);
            co_await Concurrency::sleep(Concurrency::milliseconds(500));
            // Where the rail view would report the strip.
            controller->viewModel()->setRailFrame(CGRectMake(10, 200, 210, 500));
            cameIn = cameIn && controller->viewModel()->isVisible();
            shown += secondsPerCall(movesPerRound, [&](int i) {
                controller->handleMouseMoved(CGPointMake(100 + i % 7, 450));
            });
            read += secondsPerCall(movesPerRound, [&](int) {
                benchmark::DoNotOptimize(WorkspaceEnvironment::provider()->stageConfiguration());
            });
            controller->releaseVisibilityHold(key);
            controller->deactivate();
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
        });
    }
    WorkspaceEnvironment::setProvider(nullptr);
    // The Space monitors the rail reads must not outlive this Mac.
    const bool workersEnded = WindowTools::resetSharedMonitorsForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(stashFolder, ignored);
    if (!cameIn) {
        BenchmarkRun::fail(state, "the rail did not come in under a hold");
        return;
    }
    if (!workersEnded) {
        BenchmarkRun::fail(state, "a worker thread did not end");
        return;
    }
    const double rounds = static_cast<double>(state.iterations());
    if (rounds == 0 || read <= 0) {
        return;
    }
    state.counters["hidden_ns"] = hidden / rounds * 1e9;
    state.counters["shown_ns"] = shown / rounds * 1e9;
    state.counters["read_ns"] = read / rounds * 1e9;
    state.counters["ratio_hidden"] = hidden / read;
    state.counters["ratio_shown"] = shown / read;
}

BENCHMARK(BM_StageRailPointerMove)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
