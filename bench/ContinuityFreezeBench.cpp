// The cost of freezing a large desktop layout, against the window-server reads the freeze cannot avoid.
//
// Three displays of six desktops each and 240 windows of 30 applications. The freeze runs inside a
// display-service notification, before the window server moves a lost display's desktops, so it may do little
// beyond its reads: both Space-table reads, the window list of every regular desktop, each process's own
// window list and, per window, two owner reads, one Space read and one bounds read. Each iteration makes
// those same reads bare and times both in one run; `ratio` is the freeze's time over theirs, so it does not
// depend on the machine.

#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "SpaceContinuity/Recording/SpaceContinuityRecording.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include "bench/BenchmarkRun.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <string>

namespace {

using Frozen = SpaceContinuity::SpaceContinuityRecording::Frozen;
using Screen = SpaceContinuity::SpaceContinuityRecording::Screen;
using WindowTools::SkyLightUtils;

constexpr int displayCount = 3;
constexpr int desktopsPerDisplay = 6;
constexpr int applicationCount = 30;
constexpr int windowsPerApplication = 8;

nlohmann::json benchWorld() {
    nlohmann::json displays = nlohmann::json::array();
    for (int display = 0; display < displayCount; ++display) {
        nlohmann::json desktops = nlohmann::json::array();
        for (int desktop = 0; desktop < desktopsPerDisplay; ++desktop) {
            desktops.push_back({{"uuid", "D" + std::to_string(display) + "-" + std::to_string(desktop)}});
        }
        displays.push_back({{"id", display + 1},
                            {"uuid", "BENCH-DISPLAY-" + std::to_string(display)},
                            {"frame", {{1440 * display, 0}, {1440, 900}}},
                            {"desktops", desktops}});
    }
    nlohmann::json applications = nlohmann::json::array();
    for (int application = 0; application < applicationCount; ++application) {
        nlohmann::json windows = nlohmann::json::array();
        for (int window = 0; window < windowsPerApplication; ++window) {
            int display = (application + window) % displayCount;
            windows.push_back({{"title", "W" + std::to_string(window)},
                               {"frame", {{1440 * display + 20 * window, 40 + 10 * window}, {600, 400}}},
                               {"display", display + 1},
                               {"desktop", 1 + (application * 3 + window) % desktopsPerDisplay}});
        }
        applications.push_back({{"bundleIdentifier", "com.example.bench" + std::to_string(application)},
                                {"name", "Bench " + std::to_string(application)},
                                {"windows", windows}});
    }
    return {{"displays", displays}, {"applications", applications}};
}

// The simulated Mac installed for one benchmark, with the window-server bridge as a fresh process finds it.
class BenchMac {
public:
    BenchMac() : machine_(loaded()), installation_(machine_) { SkyLightUtils::resetForTesting(); }
    ~BenchMac() { SkyLightUtils::resetForTesting(); }
    BenchMac(const BenchMac&) = delete;
    BenchMac& operator=(const BenchMac&) = delete;

    std::vector<Screen> screens() const {
        std::vector<Screen> result;
        for (const auto& display : machine_->screens()) {
            result.push_back(
                {Simulator::Machine::displayIdentifier(display), display.bounds, display.visibleBounds()});
        }
        return result;
    }

private:
    static std::shared_ptr<Simulator::Machine> loaded() {
        auto machine = Simulator::Machine::make();
        Simulator::World::load(*machine, benchWorld());
        return machine;
    }

    std::shared_ptr<Simulator::Machine> machine_;
    Simulator::Machine::Installation installation_;
};

// The freeze's reads, made bare: the least the freeze can cost. The window count, to check both saw the same.
std::size_t unavoidableReads() {
    std::vector<std::uint64_t> regular;
    for (const auto& display : WindowTools::managedDisplaySpaces()) {
        for (const auto& space : display.spaces) {
            if (space.type == 0) {
                regular.push_back(space.id64);
            }
        }
    }
    using Options = WindowTools::CGSCopyWindowsOptions;
    auto inventory =
        SkyLightUtils::windowIDs(regular, 0, Options::flag1 | Options::flag2 | Options::flag4, 0, 0);
    std::set<std::int32_t> processes;
    for (auto window : inventory.value_or(std::vector<CGWindowID>{})) {
        if (auto owner = SkyLightUtils::ownerPID(window)) {
            processes.insert(*owner);
        }
    }
    std::size_t windows = 0;
    for (auto pid : processes) {
        ProcessSerialNumber psn;
        if (GetProcessForPID(pid, &psn) != noErr) {
            continue;
        }
        for (auto window : SkyLightUtils::processWindowIDs(pid, false).value_or(std::set<CGWindowID>{})) {
            benchmark::DoNotOptimize(SkyLightUtils::spacesForWindows({window}, 7));
            benchmark::DoNotOptimize(SkyLightUtils::ownerPID(window));
            benchmark::DoNotOptimize(SkyLightUtils::windowBounds(window));
            ++windows;
        }
    }
    benchmark::DoNotOptimize(WindowTools::managedDisplaySpaces());
    return windows;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FreezeAgainstItsReads(benchmark::State& state) {
    BenchMac mac;
    auto screens = mac.screens();
    double freezing = 0;
    double reading = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto frozen = Frozen::capture(screens);
        freezing += secondsSince(start);
        start = std::chrono::steady_clock::now();
        auto windows = unavoidableReads();
        reading += secondsSince(start);
        if (frozen.windows.size() != windows ||
            frozen.windows.size() != static_cast<std::size_t>(applicationCount * windowsPerApplication)) {
            BenchmarkRun::fail(state, "the freeze and the bare reads saw different windows");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * applicationCount * windowsPerApplication);
    state.counters["freeze_ms"] = benchmark::Counter(freezing * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["reads_ms"] = benchmark::Counter(reading * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = reading > 0 ? freezing / reading : 0;
}

BENCHMARK(BM_FreezeAgainstItsReads)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
