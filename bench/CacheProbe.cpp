// How much of the last-level cache this machine has just now: a chain of dependent loads in random order over a
// working set of the given size. On a virtual machine that shares its cache with work outside it, the loads over a
// few megabytes take several times longer in loud minutes, and so does every benchmark whose data outgrows a
// core's own cache. Run it before and after the others to tell which minutes their figures come from.

#include "BenchmarkRun.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr std::size_t line = 64;
constexpr std::int64_t loadsPerIteration = 1 << 20;

// Each line of the working set holds the index of the next line of one cycle through all of them.
std::vector<std::uint32_t> randomCycle(std::size_t bytes) {
    const std::size_t lines = bytes / line;
    std::vector<std::uint32_t> order(lines);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin() + 1, order.end(), std::mt19937_64(1));
    constexpr std::size_t stride = line / sizeof(std::uint32_t);
    std::vector<std::uint32_t> next(lines * stride);
    for (std::size_t index = 0; index < lines; ++index) {
        next[order[index] * stride] = order[(index + 1) % lines] * stride;
    }
    return next;
}

void BM_DependentLoads(benchmark::State& state) {
    const auto next = randomCycle(static_cast<std::size_t>(state.range(0)));
    std::uint32_t at = 0;
    const double seconds = BenchmarkRun::meanSecondsPerIteration(state, [&] {
        for (std::int64_t load = 0; load < loadsPerIteration; ++load) {
            at = next[at];
        }
        benchmark::DoNotOptimize(at);
        return true;
    });
    state.SetItemsProcessed(state.iterations() * loadsPerIteration);
    state.counters["ns_per_load"] = seconds * 1e9 / static_cast<double>(loadsPerIteration);
}

BENCHMARK(BM_DependentLoads)->Arg(256 << 10)->Arg(4 << 20)->Arg(8 << 20)->Arg(32 << 20)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
