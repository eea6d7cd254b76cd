// Whether the program's memory stays flat as a person keeps using it: the real program (`deskloom`) on the
// two-display Mac of its tests, with the virtual clock, driven through the machine's control socket as a person
// would (pointer and clicks on its panels), cycle after cycle. After each cycle the machine's `heap` verb reads the
// heap the program's allocations hold, not its resident memory, which under the address sanitizer is mostly freed
// blocks in its quarantine.
//
// `BM_StashResumeCycles`: every desktop stashed (the applications quit) and the stash resumed (the applications
// started again, their windows put back). `BM_RecordRestoreCycles`: a workspace recorded through the status item's
// "New workspace", restored from its submenu and deleted. Each runs its warm-up cycles first, then the measured
// ones; `growth_per_cycle_kb` is the heap's growth per measured cycle, and the run fails when it is over its
// `bound_kb`: something keeps again what a cycle no longer needs. The short runs are the CI smoke test's, the long
// ones a full run's (`--benchmark_filter=bound_kb:8`).

#include "BenchmarkRun.hpp"
#include "PrivateFolders.hpp"
#include "Deskloom/tests/DeskloomAppDriving.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace DeskloomAppDriving;
using BenchmarkRun::fail;

// A benchmark's hands: the first thing that went wrong in a cycle is kept for its error.
class BenchHands : public Hands {
public:
    using Hands::Hands;
    void noteFailure(const std::string& what) const override {
        if (failure_.empty()) {
            failure_ = what;
        }
    }
    std::string takeFailure() { return std::exchange(failure_, {}); }

private:
    mutable std::string failure_;
};

using Cycle = std::function<bool(const MachineClient&, BenchHands&)>;

// Bytes added to each measured cycle's reading, as a leak of that size a cycle would add them (`--leak_per_cycle_kb`;
// none unless given): a run with the leak of an earlier fault shows whether its bound would catch it.
double injectedLeak = 0;

// The heap the program's allocations hold, in bytes.
double heapInUse(const MachineClient& machine) { return machine.read("heap").at("allocated").get<double>(); }

// The heap once the machine is quiet, so that a loaded machine's late work is not counted; nothing when it is still
// busy after three waits.
std::optional<double> quietHeap(const MachineClient& machine) {
    for (int wait = 0; wait < 3; ++wait) {
        if (machine.wait("idle", 10)) {
            return heapInUse(machine);
        }
    }
    return std::nullopt;
}

// The heap's growth per cycle: the median of the slopes between every two samples (Theil and Sen's estimate), so
// that a sample taken while passing work held memory does not tilt it as it would a least-squares line.
double growthPerCycle(const std::vector<double>& heap) {
    std::vector<double> slopes;
    for (std::size_t first = 0; first < heap.size(); ++first) {
        for (std::size_t second = first + 1; second < heap.size(); ++second) {
            slopes.push_back((heap[second] - heap[first]) / static_cast<double>(second - first));
        }
    }
    if (slopes.empty()) {
        return 0;
    }
    auto middle = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

// The end of the program's standard error, for a failure's message.
std::string lastErrors(const RunningApp& app) {
    auto text = app.errorText();
    constexpr std::size_t kept = 4000;
    return text.size() > kept ? text.substr(text.size() - kept) : text;
}

// Runs `cycle` the benchmark's warm-up and measured number of times in one launch, reading the heap after each
// measured cycle; the launch ends with SIGTERM, and must end cleanly.
void runCycles(benchmark::State& state, const std::string& name, const Cycle& cycle) {
    const auto warmUp = state.range(0);
    const auto measured = state.range(1);
    const double bound = 1024 * static_cast<double>(state.range(2));
    BenchmarkRun::PrivateFolders folders;
    if (folders.root().empty()) {
        fail(state, "no folder of the run's own");
        return;
    }
    Launch launch{(folders.root() / "home").string(), (folders.root() / "data").string(), endToEndWorld(), true};
    finishOnboarding(launch.home);
    giveTheEditorATemplate(launch.dataHome);
    RunningApp app(launch);
    std::vector<double> heap;
    double measuredSeconds = 0;
    try {
        MachineClient machine(app.controlSocket());
        if (!machine.wait("idle", 10)) {
            fail(state, "the program never went quiet after its launch\n" + lastErrors(app));
            return;
        }
        BenchHands hands(machine);
        for (auto _ : state) {
            for (std::int64_t number = 1; number <= warmUp + measured; ++number) {
                auto seconds = BenchmarkRun::secondsOf([&] { return cycle(machine, hands); });
                auto failure = hands.takeFailure();
                if (!seconds || !failure.empty()) {
                    fail(state, name + " cycle " + std::to_string(number) + ": " +
                                    (failure.empty() ? "a step could not be done" : failure) + "\n" + lastErrors(app));
                    return;
                }
                if (number > warmUp) {
                    measuredSeconds += *seconds;
                    auto read = quietHeap(machine);
                    if (!read) {
                        fail(state, name + " cycle " + std::to_string(number) +
                                        ": the machine never went quiet for the heap to be read\n" + lastErrors(app));
                        return;
                    }
                    heap.push_back(*read + injectedLeak * static_cast<double>(heap.size()));
                }
            }
        }
    } catch (const std::exception& error) {
        fail(state, name + ": " + error.what() + "\n" + lastErrors(app));
        return;
    }
    app.signal(SIGTERM);
    if (app.exitStatus() != 0) {
        fail(state, "the program did not end cleanly after its cycles\n" + lastErrors(app));
        return;
    }
    double growth = growthPerCycle(heap);
    state.counters["cycles"] = static_cast<double>(measured);
    state.counters["cycle_ms"] = heap.empty() ? 0 : 1000 * measuredSeconds / static_cast<double>(heap.size());
    state.counters["heap_start_mb"] = heap.empty() ? 0 : heap.front() / 1e6;
    state.counters["heap_end_mb"] = heap.empty() ? 0 : heap.back() / 1e6;
    state.counters["growth_per_cycle_kb"] = growth / 1024;
    if (growth > bound) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "the heap grew %.1f KB a cycle over %lld cycles (%.2f MB to %.2f), more than %.0f KB; KB each "
                      "cycle:",
                      growth / 1024, static_cast<long long>(measured), heap.front() / 1e6, heap.back() / 1e6,
                      bound / 1024);
        // Each cycle's own growth tells a steady leak from one step.
        std::string steps = why;
        for (std::size_t index = 1; index < heap.size(); ++index) {
            steps += " " + std::to_string(std::lround((heap[index] - heap[index - 1]) / 1024));
        }
        fail(state, name + ": " + steps);
    }
}

// Deletes the profile from its submenu: "Delete...", then the question's "Delete "<name>"".
bool deleteProfile(const MachineClient& machine, BenchHands& hands, const std::string& name) {
    std::string confirm = "Delete \"" + name + "\"";
    if (!clickProfileAction(machine, hands, name, "Delete...")) {
        return false;
    }
    auto button = hands.element("AXButton", confirm);
    if (!button) {
        return false;
    }
    machine.click(MachineClient::centre(*button));
    hands.settle();
    return machine.wait("no-element", 5, {confirm, "AXButton"});
}

void BM_StashResumeCycles(benchmark::State& state) {
    runCycles(state, "stash and resume", [](const MachineClient& machine, BenchHands& hands) {
        return stashAllDesktops(machine, hands) && resumeStash(machine, hands);
    });
}

void BM_RecordRestoreCycles(benchmark::State& state) {
    runCycles(state, "record, restore and delete", [](const MachineClient& machine, BenchHands& hands) {
        const std::string profile = "New workspace";
        if (!hands.openCreatePanel() || !hands.createWorkspace() || !startRestore(machine, hands, profile)) {
            return false;
        }
        return watchRestoreOverlay(machine, hands) && deleteProfile(machine, hands, profile);
    });
}

// Arguments: the warm-up cycles, the measured ones and the bound on the heap's growth per measured cycle, in KB.
// The short runs are the smoke test's (CMakeLists.txt names them). After their few warm-up cycles the simulated
// Mac's log of posted events (its latest 4096, a desktop switch's gesture posting several) still fills, by about
// 17 KB a cycle, and the program's first caches with it. The stash cycles' first ones fill them furthest, and the
// more so on a loaded machine, so its smoke run measures from the ninth: 28 to 32 KB a cycle under the sanitizers
// with eight runs at once, against the 58 KB a stash cycle that the leaks once found kept on top of it. A recording
// adds 16 KB after three. The full runs measure after those fill (the event log at about 230 stash cycles, 110
// recording ones), where a cycle adds about 1 KB.
void cycleRuns(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"warm_up", "cycles", "bound_kb"})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_StashResumeCycles)->Apply(cycleRuns)->Args({8, 10, 64})->Args({250, 300, 8});
BENCHMARK(BM_RecordRestoreCycles)->Apply(cycleRuns)->Args({3, 6, 40})->Args({150, 300, 8});

} // namespace

int main(int argc, char** argv) {
    const std::string leakFlag = "--leak_per_cycle_kb=";
    std::vector<char*> arguments;
    for (int index = 0; index < argc; ++index) {
        std::string argument = argv[index];
        if (index > 0 && argument.starts_with(leakFlag)) {
            injectedLeak = 1024 * std::stod(argument.substr(leakFlag.size()));
        } else {
            arguments.push_back(argv[index]);
        }
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    return BenchmarkRun::main(count, arguments.data());
}
