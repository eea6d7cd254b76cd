#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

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

// Runs `pass` once per iteration, as `meanSecondsPerIteration`; when it answers false the benchmark fails with `why`.
template <class Pass> void timePasses(benchmark::State& state, Pass&& pass, const std::string& why) {
    meanSecondsPerIteration(state, [&] {
        bool complete = pass();
        if (!complete) {
            fail(state, why);
        }
        return complete;
    });
}

// The wall time `body` takes, in seconds; nothing when it answers false.
template <class Body> std::optional<double> secondsOf(Body&& body) {
    auto start = std::chrono::steady_clock::now();
    if (!body()) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds `body` took, as `secondsOf`; when it answers false the benchmark fails with `why`.
template <class Body>
std::optional<double> secondsOrFail(benchmark::State& state, Body&& body, const std::string& why) {
    auto seconds = secondsOf(std::forward<Body>(body));
    if (!seconds) {
        fail(state, why);
    }
    return seconds;
}

// Times a pass of `measured` and one of `lowerBound` in every iteration, the first of the two alternating, so that
// both meet the same minutes: this host's memory can turn several times slower from one minute to the next, and a
// lower bound timed in other minutes gives a ratio of those minutes. Each body gives the seconds its timed part took
// (nothing stops the run). The iteration's time, for a benchmark on manual time, is the measured pass's; the
// counters `lower_bound_ms` and `ratioName` come from the same iterations.
template <class Measured, class LowerBound>
void timeAgainstLowerBound(benchmark::State& state, const char* ratioName, Measured measured, LowerBound lowerBound) {
    double measuredTotal = 0;
    double lowerTotal = 0;
    bool lowerFirst = false;
    for (auto _ : state) {
        std::optional<double> pass;
        std::optional<double> lower;
        if (lowerFirst) {
            lower = lowerBound();
            pass = lower ? measured() : std::nullopt;
        } else {
            pass = measured();
            lower = pass ? lowerBound() : std::nullopt;
        }
        if (!pass || !lower) {
            return;
        }
        state.SetIterationTime(*pass);
        measuredTotal += *pass;
        lowerTotal += *lower;
        lowerFirst = !lowerFirst;
    }
    if (measuredTotal > 0 && lowerTotal > 0) {
        state.counters["lower_bound_ms"] = 1000 * lowerTotal / static_cast<double>(state.iterations());
        state.counters[ratioName] = measuredTotal / lowerTotal;
    }
}

// The run's exit status once `ran` benchmarks matched its filter: 1 when any failed, and when none matched, so that a
// benchmark or argument renamed under a filter (a check in CI) fails rather than passing with nothing run.
inline int exitStatus(std::size_t ran) {
    if (ran == 0) {
        std::fprintf(stderr, "No benchmark matches the filter: nothing was run.\n");
        return 1;
    }
    return anyFailed ? 1 : 0;
}

// Runs the benchmarks the command line selects: 1 when an argument is unknown, no benchmark matches or any failed.
inline int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    auto ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return exitStatus(ran);
}

} // namespace BenchmarkRun
