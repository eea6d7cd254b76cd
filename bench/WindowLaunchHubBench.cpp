// The cost of the launch snapshot hub's capture, against the machine's raw window list read directly.
//
// A 200-window world: 40 applications with 5 windows each. The hub's capture reads the window list, keeps other
// processes' ordinary windows and resolves each owning process once (its parent chain, launch date and bundle
// identifiers); its lower bound is one read of the raw window list with the same option, nothing parsed or
// resolved. Everything runs on the simulated Mac, so the timings are the program's own work. The capture's
// `lower_bound_ratio` counter is its time over the lower bound's, measured in the same run.

#include "BenchmarkRun.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "Workspace/Templates/WindowLaunchSnapshotHub.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using Hub = Workspace::WindowLaunchSnapshotHub;

constexpr int hubApplicationCount = 40;
constexpr int hubWindowsPerApplication = 5;
constexpr std::size_t hubWindowCount = hubApplicationCount * hubWindowsPerApplication;

std::atomic<double> rawListSeconds{0};

using BenchmarkRun::fail;
using BenchmarkRun::meanSecondsPerIteration;

nlohmann::json hubBenchWorld() {
    nlohmann::json applications = nlohmann::json::array();
    for (int application = 0; application < hubApplicationCount; ++application) {
        nlohmann::json windows = nlohmann::json::array();
        for (int index = 0; index < hubWindowsPerApplication; ++index) {
            windows.push_back({{"title", "Launched " + std::to_string(index)},
                               {"frame", {{10.0 + 20 * index, 30.0 + 15 * application}, {500, 380}}},
                               {"display", 1}});
        }
        applications.push_back({{"bundleIdentifier", "com.example.launch" + std::to_string(application)},
                                {"name", "Launch " + std::to_string(application)},
                                {"windows", windows}});
    }
    return {{"displays", {{{"id", 1}, {"frame", {{0, 0}, {1920, 1200}}}}}}, {"applications", applications}};
}

class HubBenchMac {
public:
    HubBenchMac() : machine_((Concurrency::MainActor::shared().drain(), loaded())), installation_(machine_) {}
    ~HubBenchMac() { Concurrency::MainActor::shared().drain(); }
    HubBenchMac(const HubBenchMac&) = delete;
    HubBenchMac& operator=(const HubBenchMac&) = delete;

private:
    static std::shared_ptr<Simulator::Machine> loaded() {
        auto machine = Simulator::Machine::make();
        Simulator::World::load(*machine, hubBenchWorld());
        return machine;
    }

    std::shared_ptr<Simulator::Machine> machine_;
    Simulator::Machine::Installation installation_;
};

// The lower bound: the raw window list, as the machine answers it.
void BM_RawWindowList(benchmark::State& state) {
    HubBenchMac mac;
    double mean = meanSecondsPerIteration(state, [&] {
        auto list = CGWindowListCopyWindowInfo(CGWindowListOption{Hub::windowListOption}, kCGNullWindowID);
        benchmark::DoNotOptimize(list);
        return true;
    });
    rawListSeconds = mean;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(hubWindowCount));
}

// The hub's on-demand capture: the list read off the actor, filtered, every owner resolved once.
void BM_HubCaptureSnapshot(benchmark::State& state) {
    HubBenchMac mac;
    auto hub = Hub::make(Hub::sharedThrottleInterval,
                         [] { return WindowTools::CGWindowsUtils::windowInfos(CGWindowListOption{Hub::windowListOption}); },
                         [](std::int32_t pid) { return Hub::resolveProcessMeta(pid); });
    auto capture = [&hub]() -> std::size_t {
        return TestRuntime::run([&hub]() -> Task<std::size_t> {
            auto capturing = hub->captureSnapshot();
            auto snapshot = co_await std::move(capturing);
            std::size_t launched = 0;
            for (const auto& window : snapshot.windows) {
                auto meta = snapshot.processMetaByPID.find(window.ownerPID);
                launched += meta != snapshot.processMetaByPID.end() && meta->second.processLaunchDate &&
                            !meta->second.bundleIdentifiers.empty();
            }
            co_return launched;
        });
    };
    if (capture() < hubWindowCount) {
        fail(state, "the capture did not attribute the 200 windows");
        return;
    }
    double mean = meanSecondsPerIteration(state, [&] {
        if (capture() < hubWindowCount) {
            fail(state, "a capture did not attribute the 200 windows");
            return false;
        }
        return true;
    });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(hubWindowCount));
    if (double lower = rawListSeconds.load(); lower > 0 && mean > 0) {
        state.counters["lower_bound_ratio"] = mean / lower;
    }
}

// The capture hops to other executors, so wall time is the measure; the raw list runs first for the ratio.
BENCHMARK(BM_RawWindowList)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubCaptureSnapshot)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
