#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>

// What every benchmark program shares: a run fails when any benchmark's work went wrong, so a broken path is not
// timed as a fast one.
namespace BenchmarkRun {

inline std::atomic<bool> anyFailed{false};

// Ends the benchmark with `why` and makes the run fail.
inline void fail(benchmark::State& state, const std::string& why) {
    anyFailed = true;
    state.SkipWithError(why.c_str());
}

// Runs `body` once per iteration (a false answer stops the loop) and gives the mean wall time per iteration, in
// seconds; 0 when it stopped early or ran no iteration.
template <class Body> double meanSecondsPerIteration(benchmark::State& state, Body body) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!body()) {
            return 0;
        }
    }
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() > 0 ? elapsed / static_cast<double>(state.iterations()) : 0;
}

// Runs the benchmarks the command line selects: 1 when an argument is unknown or any benchmark failed.
inline int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyFailed ? 1 : 0;
}

} // namespace BenchmarkRun
