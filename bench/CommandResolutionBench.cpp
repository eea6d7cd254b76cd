// The cost of resolving a request's selectors against one state, against the least that work can cost:
// looking the same identifiers up in a hash table of the state's windows.
//
// One state of 2,000 windows and a status request whose layout names one window 200,000 times, so resolution
// reads every selector and then refuses the duplicates. Each iteration times both in one run and reports
// their ratio, so the ratio does not depend on the machine.

#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "BenchmarkRun.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace VantrelCLI;

constexpr int windowCount = 2'000;
constexpr std::size_t selectorCount = 200'000;

CLIState benchState() {
    CLIState state;
    state.mode = CLIMode::flow;
    state.displays = {CLIDisplay{"color-lcd", "1", "Color LCD", {}, {}, 2, true, "desktop1"}};
    state.desktops = {CLIDesktop{"desktop1", "10", 1, "color-lcd", true, false}};
    for (int number = 1; number <= windowCount; ++number) {
        CLIWindow window;
        window.id = "viewer" + std::to_string(number);
        window.desktopIds = {"desktop1"};
        window.focused = number == 1;
        state.windows.push_back(std::move(window));
    }
    return state;
}

CLIRequest duplicateSpecRequest(const std::string& reference) {
    CLIRequest request;
    request.operation = CLIOperation::status;
    CLILayoutSpec spec;
    spec.layout.type = CLINodeType::tabbed;
    spec.layout.windowIds.assign(selectorCount, reference);
    request.arguments.spec = std::move(spec);
    return request;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resolution of the 200,000 selectors, and the hash lookups of the same words; `ratio` is the first over the
// second.
void BM_ResolveSelectors(benchmark::State& state, const std::string& reference) {
    const auto snapshot = benchState();
    const auto request = duplicateSpecRequest(reference);
    std::unordered_map<std::string, std::size_t> lookup;
    for (std::size_t index = 0; index < snapshot.windows.size(); ++index) {
        lookup.emplace(snapshot.windows[index].id, index);
    }
    double resolving = 0;
    double looking = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        try {
            VantrelCommandService::resolve(request, snapshot);
            BenchmarkRun::fail(state, "the duplicates were not refused");
            return;
        } catch (const CLIError& error) {
            if (error.message() != "Layout selectors resolve to duplicate windows.") {
                BenchmarkRun::fail(state, error.message());
                return;
            }
        }
        resolving += secondsSince(start);

        start = std::chrono::steady_clock::now();
        std::size_t sum = 0;
        for (const auto& word : request.arguments.spec->layout.windowIds) {
            auto found = lookup.find(word);
            sum += found == lookup.end() ? 0 : found->second;
        }
        benchmark::DoNotOptimize(sum);
        looking += secondsSince(start);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(selectorCount));
    state.counters["resolve_ms"] = benchmark::Counter(resolving * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["lookup_ms"] = benchmark::Counter(looking * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = looking > 0 ? resolving / looking : 0;
}

// An exact reference, and a relative word that needs the windows in order.
BENCHMARK_CAPTURE(BM_ResolveSelectors, reference, std::string("viewer1000"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResolveSelectors, next, std::string("next"))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
