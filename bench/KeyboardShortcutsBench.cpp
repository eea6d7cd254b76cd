// The default event tap's work for one key-down with many named shortcuts bound, against the same key-down
// through a tap whose one handler lets every event pass untouched.
//
// Both sides type the key on the simulated Mac: the event goes to the default tap's thread and the machine
// waits for the tap's answer, so the hand-over between threads is in both. What differs is the tap's own
// work: for every named shortcut, its disable flag, its cached shortcut and one template event. `ratio` is
// the shortcuts' time per key-down over the passing tap's, measured in the same run.

#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventShortcutHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventTapManager.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"

#include "BenchmarkRun.hpp"
#include "PrivateFolders.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace KS = KeyboardShortcuts;

constexpr std::uint16_t typedKey = 0;
constexpr int baselineKeys = 200;

// Lets the taps' threads start or end: virtual time moves on only once they have.
void settle() {
    Concurrency::TestRuntime::run(
        []() -> Concurrency::Task<void> { co_await Concurrency::sleep(Concurrency::milliseconds(1)); });
}

double secondsPerKeyDown(Simulator::Machine& machine, int count) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        machine.keyboard().pressKey(typedKey);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void BM_DefaultTapKeyDownWithNamedShortcuts(benchmark::State& state) {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation(machine);
    auto manager = KS::CGEventTapManager::shared();

    // The lower bound: a tap that passes every key-down untouched.
    double passing = 0;
    {
        auto handler = KS::CGEventDefaultTapHandler::make(
            kCGEventKeyDown, KS::CGEventDefaultTapHandler::Priority::normal, std::nullopt,
            [](CGEventType, const CGEventRef&) { return KS::EventTapDecision::pass(); });
        settle();
        passing = secondsPerKeyDown(*machine, baselineKeys);
    }
    settle();

    // Named shortcuts on Control-Option and every key but the one typed: none matches, all are checked.
    std::vector<std::shared_ptr<KS::CGEventShortcutHandler>> handlers;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        KS::Name name("bench-" + std::to_string(i), "Bench " + std::to_string(i),
                      KS::Shortcut{1 + i % 50, 0x1000 | 0x800});
        handlers.push_back(KS::CGEventShortcutHandler::make(name, false, [] { BenchmarkRun::anyFailed = true; }));
    }
    settle();
    if (!manager->hasDefaultTapThread()) {
        BenchmarkRun::fail(state, "no default tap");
        return;
    }
    double total = 0;
    std::int64_t keys = 0;
    for (auto _ : state) {
        total += secondsPerKeyDown(*machine, 1);
        ++keys;
    }
    handlers.clear();
    settle();
    if (manager->runningTapThreadCount() != 0) {
        BenchmarkRun::fail(state, "a tap thread outlived its handlers");
        return;
    }
    state.counters["passing_us"] = passing * 1e6;
    state.counters["ratio"] = keys > 0 && passing > 0 ? (total / static_cast<double>(keys)) / passing : 0;
}

// Threads hand the work over, so wall time is the measure.
BENCHMARK(BM_DefaultTapKeyDownWithNamedShortcuts)
    ->Arg(8)
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The shortcuts live in the user defaults.
    BenchmarkRun::PrivateFolders folders;
    int status = BenchmarkRun::main(argc, argv);
    // A shortcut that fires while the main actor drains still fails the run.
    Concurrency::MainActor::shared().drain();
    return BenchmarkRun::anyFailed ? 1 : status;
}
