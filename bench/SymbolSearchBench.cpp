// The cost of the symbol picker's search over the shipped catalogue, against the least a search can cost: one pass
// that normalises every symbol's name.
//
// The catalogue is the simulated Mac's glyph bundle as the build generated it, read once. Each iteration times the
// search and the pass in the same run and reports their ratio, so the ratio does not depend on the machine.

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsDataProvider.hpp"

#include "BenchmarkRun.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Catalog = SFSymbols::SFSymbols;

// Read straight from the bundle: no copies are written anywhere.
Catalog shippedSymbolCatalog() {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installed(machine);
    return Concurrency::TestRuntime::run([]() -> Concurrency::Task<Catalog> {
        SFSymbols::CoreGlyphsPlistReader reader{std::make_shared<SFSymbols::BundleCoreGlyphsDataProvider>()};
        auto building = Catalog::load(std::move(reader));
        co_return co_await std::move(building);
    });
}

const Catalog& symbolCatalog() {
    static const Catalog catalog = shippedSymbolCatalog();
    return catalog;
}

double symbolSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lower bound: every name normalised once.
double normalisingPass(const std::vector<SFSymbols::SFSymbol>& symbols) {
    auto start = std::chrono::steady_clock::now();
    std::size_t length = 0;
    for (const auto& symbol : symbols) {
        length += Catalog::normalizedSearchText(symbol.name).size();
    }
    benchmark::DoNotOptimize(length);
    return symbolSecondsSince(start);
}

void reportRatio(benchmark::State& state, double searching, double normalising) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(symbolCatalog().symbols.size()));
    state.counters["search_ms"] = benchmark::Counter(searching * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["normalise_ms"] = benchmark::Counter(normalising * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = normalising > 0 ? searching / normalising : 0;
}

// One typed query searched over the whole catalogue, as the grid does for a first letter or a changed category.
void BM_SearchTypedQuery(benchmark::State& state, const std::string& query) {
    const auto& symbols = symbolCatalog().symbols;
    if (symbols.empty()) {
        BenchmarkRun::fail(state, "the shipped catalogue is empty");
        return;
    }
    double searching = 0;
    double normalising = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto hits = Catalog::search(query, SFSymbols::SFSymbolCategoryFilter::all(), symbols);
        searching += symbolSecondsSince(start);
        if (hits.empty()) {
            BenchmarkRun::fail(state, "the query \"" + query + "\" found nothing");
            return;
        }
        benchmark::DoNotOptimize(hits.data());
        normalising += normalisingPass(symbols);
    }
    reportRatio(state, searching, normalising);
}

// The query typed letter by letter, each letter narrowing the hits of the one before, as the grid does while the
// query only grows; the lower bound is one pass per letter.
void BM_NarrowWhileTyping(benchmark::State& state, const std::string& query) {
    const auto& symbols = symbolCatalog().symbols;
    double searching = 0;
    double normalising = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto hits = Catalog::searchResults(query.substr(0, 1), SFSymbols::SFSymbolCategoryFilter::all(), symbols);
        for (std::size_t length = 2; length <= query.size(); ++length) {
            hits = Catalog::narrowedResults(query.substr(0, length), hits);
        }
        searching += symbolSecondsSince(start);
        if (hits.empty()) {
            BenchmarkRun::fail(state, "the query \"" + query + "\" found nothing");
            return;
        }
        for (std::size_t letter = 0; letter < query.size(); ++letter) {
            normalising += normalisingPass(symbols);
        }
    }
    reportRatio(state, searching, normalising);
}

BENCHMARK_CAPTURE(BM_SearchTypedQuery, name, std::string("arrow"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTypedQuery, searchWord, std::string("delete"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NarrowWhileTyping, words, std::string("circle fill"))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
