// The cost of reading JSON text with our reader, against the library's plain parser of the same text.
//
// Every stored file, companion reply and wire frame is read by `Foundation::JSONDecoder::parse`, which also
// refuses nesting past its limit and text after the value. Each iteration reads the text with both, in turns,
// so both see the same machine state; the iteration's time is the reader's, and the `ratio` counter is the
// reader's time over the plain parser's: the reader's overhead, 1 at best.

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "bench/BenchmarkRun.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

using BenchmarkRun::fail;

// One array of `count` empty objects: the shape that costs most per byte.
const std::string& emptyObjects() {
    static const std::string text = [] {
        constexpr std::size_t count = 2'000'000;
        std::string list = "[";
        list.reserve(count * 3 + 1);
        for (std::size_t index = 0; index < count; ++index) {
            list += index == 0 ? "{}" : ",{}";
        }
        return list + "]";
    }();
    return text;
}

// A stored profile list of up to 8 MiB: the hand-written stored profiles, repeated.
const std::string& profileList() {
    static const std::string text = [] {
        constexpr std::size_t limit = 8 * 1024 * 1024;
        std::ifstream file(JSON_READ_BENCH_PROFILES);
        std::stringstream contents;
        contents << file.rdbuf();
        auto profiles = nlohmann::json::parse(contents.str());
        std::string list = "[";
        for (std::size_t index = 0;; ++index) {
            std::string entry = profiles.at(index % profiles.size()).dump();
            if (list.size() + entry.size() + 2 > limit) {
                break;
            }
            list += (index == 0 ? "" : ",") + entry;
        }
        return list + "]";
    }();
    return text;
}

double secondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

void BM_JSONRead(benchmark::State& state, const std::string& (*makeText)()) {
    const std::string& text = makeText();
    double reader = 0;
    double plain = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        nlohmann::json read;
        nlohmann::json parsed;
        double readerTime = 0;
        // Turns: neither side always finds the text fresh in the caches.
        for (int turn = 0; turn < 2; ++turn) {
            bool readerTurn = (turn == 0) == (round % 2 == 0);
            auto start = Clock::now();
            if (readerTurn) {
                read = Foundation::JSONDecoder::parse(text);
            } else {
                parsed = nlohmann::json::parse(text);
            }
            double spent = secondsBetween(start, Clock::now());
            (readerTurn ? readerTime : plain) += spent;
        }
        reader += readerTime;
        state.SetIterationTime(readerTime);
        if (round++ == 0 && read != parsed) {
            fail(state, "the reader and the plain parser read different values");
            return;
        }
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["ratio"] = plain > 0 ? reader / plain : 0;
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

BENCHMARK_CAPTURE(BM_JSONRead, emptyObjects, &emptyObjects)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JSONRead, profileList, &profileList)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
