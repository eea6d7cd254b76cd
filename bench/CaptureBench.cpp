// The cost of capturing one window's image, against the machine's own drawing of that image.
//
// Everything runs on the simulated Mac and the virtual clock: the capture service's delays cost no real time, so
// the timings are the program's own work. Both image benchmarks report pixels per second of the same 400 × 300
// image. The capture's `lower_bound_ratio` counter, the capturer's overhead, is its time over the machine's drawing,
// the two timed in turns on one Mac in the same iterations (`lower_bound_ms` the drawing's time there).

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "WindowTools/Capture/SCShareableContentManager.hpp"
#include "WindowTools/Capture/WindowCapturer.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/Support/ScreenCaptureAccess.hpp"
#include "bench/BenchmarkRun.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using WindowTools::SCShareableContentManager;

// One 2x display and one 800 × 600 point window: 1600 × 1200 pixels, fitted within 400 × 400 at 400 × 300.
constexpr const char* benchWorld = R"({
  "displays": [
    {"id": 1, "uuid": "BENCH-DISPLAY", "frame": [[0, 0], [1440, 900]], "scale": 2,
     "desktops": [{"uuid": "BENCH-SPACE"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Main", "frame": [[100, 100], [800, 600]], "display": 1, "desktop": 1}]}
  ]
})";
constexpr CGSize limitSize{400, 400};
constexpr std::size_t fittedWidth = 400;
constexpr std::size_t fittedHeight = 300;

using BenchmarkRun::fail;

bool isFitted(const CGImageRef& image) {
    return image && image->width() == fittedWidth && image->height() == fittedHeight;
}

// The simulated Mac installed for one benchmark, with the process-wide capture state as a fresh process finds it.
class BenchMac {
public:
    BenchMac() : machine_((Concurrency::MainActor::shared().drain(), loaded())), installation_(machine_) { reset(); }
    ~BenchMac() {
        Concurrency::MainActor::shared().drain();
        reset();
    }
    BenchMac(const BenchMac&) = delete;
    BenchMac& operator=(const BenchMac&) = delete;

    Simulator::Machine& machine() const { return *machine_; }
    Simulator::WindowID window() const { return window_; }
    AXUIElementRef windowElement() const {
        return ::AXUIElement::make(::AXUIElement::Kind::element, machine_->window(window_)->owner,
                                   *machine_->windowElement(window_));
    }
    std::size_t requestCount(Simulator::CaptureRequest::Kind kind) const {
        std::size_t count = 0;
        for (const auto& request : machine_->captureRequests()) {
            count += request.kind == kind ? 1 : 0;
        }
        return count;
    }

private:
    static std::shared_ptr<Simulator::Machine> loaded() {
        auto machine = Simulator::Machine::make();
        Simulator::World::load(*machine, nlohmann::json::parse(benchWorld));
        return machine;
    }
    static void reset() {
        WindowTools::SkyLightUtils::resetForTesting();
        WindowTools::resetScreenCaptureAccessForTesting();
        SCShareableContentManager::shared()->resetForTesting();
    }
    Simulator::WindowID onlyWindow() const {
        for (const auto& candidate : machine_->windowsFrontToBack()) {
            if (candidate.title == "Main") {
                return candidate.id;
            }
        }
        throw std::runtime_error("the bench world has no window \"Main\"");
    }

    std::shared_ptr<Simulator::Machine> machine_;
    Simulator::Machine::Installation installation_;
    Simulator::WindowID window_ = onlyWindow();
};

// Runs one task on the virtual clock and adds the virtual time it waited to `waited`.
template <class F> auto timed(Concurrency::Duration& waited, F operation) {
    return TestRuntime::run([&waited, operation = std::move(operation)]() mutable -> std::invoke_result_t<F&> {
        auto start = Concurrency::ContinuousClock::now();
        auto running = operation();
        auto result = co_await std::move(running);
        waited += Concurrency::ContinuousClock::now() - start;
        co_return result;
    });
}

void reportPixels(benchmark::State& state, Concurrency::Duration waited) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fittedWidth * fittedHeight));
    // The capture service's delays the work waited through: the desktop's share of the cost, not timed here.
    state.counters["virtual_ms"] = benchmark::Counter(Concurrency::toSeconds(waited) * 1000.0,
                                                      benchmark::Counter::kAvgIterations);
}

// The lower bound: the machine drawing that one window at the fitted size, asked for directly.
Task<CGImageRef> directScreenshot(BenchMac& mac) {
    auto body = [&mac](Concurrency::CheckedContinuation<CGImageRef> continuation) {
        mac.machine().requestScreenshot(mac.window(), Simulator::ScreenshotOptions{fittedWidth, fittedHeight, true},
                                        [continuation](CGImageRef image, std::optional<Simulator::CaptureFailure>) {
                                            continuation.resume(std::move(image));
                                        });
    };
    auto waiting = Concurrency::withCheckedContinuation<CGImageRef>(std::move(body), "requestScreenshot");
    co_return co_await std::move(waiting);
}

// The whole capture as callers make it: window frame and screen from Accessibility, the cached filter, one
// screenshot at the fitted size, the proportion check and the final fit.
void BM_WindowCapturerCapture(benchmark::State& state) {
    BenchMac mac;
    auto capturer = WindowTools::WindowCapturer::make();
    auto element = mac.windowElement();
    auto window = mac.window();
    Concurrency::Duration waited{0};
    auto capture = [&]() -> Task<CGImageRef> {
        co_return co_await capturer->captureWindowImage(element, window, limitSize, false);
    };
    // The first capture fetches the shareable content and makes the window's filter.
    if (!isFitted(timed(waited, capture))) {
        fail(state, "the warming capture gave no 400 x 300 image");
        return;
    }
    mac.machine().clearCaptureRequests();
    waited = {};
    Concurrency::Duration drawn{0};
    BenchmarkRun::timeAgainstLowerBound(
        state, "lower_bound_ratio",
        [&] {
            return BenchmarkRun::secondsOrFail(
                state, [&] { return isFitted(timed(waited, capture)); }, "a capture gave no 400 x 300 image");
        },
        [&] {
            return BenchmarkRun::secondsOrFail(
                state, [&] { return isFitted(timed(drawn, [&mac] { return directScreenshot(mac); })); },
                "the machine drew no 400 x 300 image");
        });
    if (state.error_occurred()) {
        return;
    }
    if (mac.requestCount(Simulator::CaptureRequest::Kind::shareableContent) != 0) {
        fail(state, "the filter cache went cold during the run");
        return;
    }
    reportPixels(state, waited);
}

// The lower bound alone.
void BM_CaptureLowerBound(benchmark::State& state) {
    BenchMac mac;
    Concurrency::Duration waited{0};
    for (auto _ : state) {
        if (!isFitted(timed(waited, [&mac] { return directScreenshot(mac); }))) {
            fail(state, "the machine drew no 400 x 300 image");
            return;
        }
    }
    reportPixels(state, waited);
}

// The window's filter from an empty cache (a shareable-content fetch) and from a warm one.
void BM_ShareableContentFetch(benchmark::State& state, bool cold) {
    BenchMac mac;
    auto window = mac.window();
    auto manager = SCShareableContentManager::shared();
    Concurrency::Duration waited{0};
    auto lookup = [&]() -> Task<SCShareableContentManager::FilterRef> {
        co_return co_await manager->contentFilter(window);
    };
    if (!timed(waited, lookup)) {
        fail(state, "no filter for the window");
        return;
    }
    waited = {};
    for (auto _ : state) {
        if (cold) {
            manager->resetForTesting();
        }
        if (!timed(waited, lookup)) {
            fail(state, "no filter for the window");
            return;
        }
    }
    state.counters["virtual_ms"] =
        benchmark::Counter(Concurrency::toSeconds(waited) * 1000.0, benchmark::Counter::kAvgIterations);
}

// Work hops to other executors, so wall time is the measure, not the main thread's CPU time.
BENCHMARK(BM_WindowCapturerCapture)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureLowerBound)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ShareableContentFetch, cold, true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ShareableContentFetch, warm, false)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
