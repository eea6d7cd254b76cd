// One frame of the border beam at the restore overlay card's size, against the least drawing it can cost:
// filling every pixel of the same layers once with one colour.
//
// The card is 1440 × 900 points (a display the overlay fills) at 2 pixels per point. A frame is the whole of
// what a redraw does: the layer lists from the parameters, the fade and the time, every shader applied,
// blurred layers blurred, everything laid over the pictures of the parts behind and in front of the content,
// a band at a time as the views draw them. Each iteration times both in one run and reports their ratio, so
// the ratio does not depend on the machine.

#include "BorderBeamKit/Container/BorderBeamParameters.hpp"
#include "BorderBeamKit/Rendering/BeamRendering.hpp"
#include "Platform/SwiftUI/OffscreenLayer.hpp"

#include "BenchmarkRun.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace {

using namespace BorderBeamKit;

constexpr CGSize cardSize{1440, 900};
constexpr double pixelsPerPoint = 2;
// Room around the beam's frame for the glow that spills beyond it.
constexpr double margin = 60;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every pixel of each layer's frame (scaled as drawn) written once with one colour.
void fillLayerPixels(const BeamLayerStack& layers, CGSize view, SwiftUI::OffscreenLayer& canvas) {
    auto pixels = canvas.pixels();
    double scale = canvas.scale();
    for (const auto& layer : layers) {
        double width = layer.size.width * layer.scale.width;
        double height = layer.size.height * layer.scale.height;
        double left = margin + (view.width - width) / 2;
        double top = margin + (view.height - height) / 2;
        int firstColumn = std::max(0, static_cast<int>(left * scale));
        int lastColumn = std::min(canvas.width(), static_cast<int>(std::ceil((left + width) * scale)));
        int firstRow = std::max(0, static_cast<int>(top * scale));
        int lastRow = std::min(canvas.height(), static_cast<int>(std::ceil((top + height) * scale)));
        for (int row = firstRow; row < lastRow; ++row) {
            float* out = pixels.data() + (static_cast<std::size_t>(row) * canvas.width() + firstColumn) * 4;
            for (int column = firstColumn; column < lastColumn; ++column, out += 4) {
                out[0] = 0.25f;
                out[1] = 0.5f;
                out[2] = 0.75f;
                out[3] = 1.0f;
            }
        }
    }
}

// One frame of the beam of `size` as the overlay card holds it; `ratio` is the frame's time over the fill's.
void BM_BeamFrame(benchmark::State& state, BeamSize size) {
    BorderBeamParameters parameters;
    parameters.size = size;
    parameters.colorVariant = BeamColorVariant::mono;
    parameters.theme = BeamTheme::dark;
    parameters.duration = 1.2;
    parameters.borderRadius = 0;
    parameters.spec = std::make_shared<const BeamSpec>(BeamSpec::builtIn());
    double widen = size == BeamSize::pulseOutside ? std::max(cardSize.width, cardSize.height) / 50 : 0;
    CGSize view{cardSize.width + 2 * widen, cardSize.height + 2 * widen};
    CGSize canvasSize{view.width + 2 * margin, view.height + 2 * margin};
    auto date = Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'000.5);
    BeamFade shown{0, 1, date - 10, 0.45};
    double framing = 0;
    double filling = 0;
    std::int64_t layerCount = 0;
    // The bands live from frame to frame, as the layer views' do: the part behind the content and the part in
    // front each have one, which holds a band of the part's picture at a time and is drawn anew, band after
    // band, every frame; the fill overwrites its pixels. The reduced-resolution rasters of the blurred layers
    // live on too, as the views' do.
    SwiftUI::OffscreenLayer behind({0, 0}, 1);
    SwiftUI::OffscreenLayer inFront({0, 0}, 1);
    BeamRasters behindRasters;
    BeamRasters inFrontRasters;
    SwiftUI::OffscreenLayer filled(canvasSize, pixelsPerPoint);
    // A layer's memory comes from the system as it is first written; the fill's is written once here, so no
    // iteration pays for pages a later one finds ready.
    std::fill(filled.pixels().begin(), filled.pixels().end(), 0.0f);
    bool drewLight = false;
    // Each band as it is done, as a view lays it over its window.
    const auto bandDrawn = [&](const SwiftUI::OffscreenLayer& band, SwiftUI::OffscreenLayer::Rows) {
        benchmark::DoNotOptimize(band.pixels().data());
        drewLight = drewLight || !band.litTiles().isEmpty();
    };
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto frame = borderBeamFrame(parameters, shown, true, date, std::nullopt, view, SwiftUI::ColorScheme::dark, false);
        drewLight = false;
        drawBeamLayersInBands(frame.behind, view, {margin, margin}, canvasSize, pixelsPerPoint, behind,
                              behindRasters, bandDrawn);
        drawBeamLayersInBands(frame.inFront, view, {margin, margin}, canvasSize, pixelsPerPoint, inFront,
                              inFrontRasters, bandDrawn);
        framing += secondsSince(start);
        layerCount = static_cast<std::int64_t>(frame.behind.size() + frame.inFront.size());
        if (layerCount == 0 || !drewLight) {
            BenchmarkRun::fail(state, "the frame drew nothing");
            return;
        }

        start = std::chrono::steady_clock::now();
        fillLayerPixels(frame.behind, view, filled);
        fillLayerPixels(frame.inFront, view, filled);
        benchmark::DoNotOptimize(filled.pixels().data());
        filling += secondsSince(start);
        date = date + 1.0 / 60;
    }
    state.counters["layers"] = static_cast<double>(layerCount);
    state.counters["frame_ms"] = benchmark::Counter(framing * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["fill_ms"] = benchmark::Counter(filling * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = filling > 0 ? framing / filling : 0;
}

BENCHMARK_CAPTURE(BM_BeamFrame, pulseOutside, BeamSize::pulseOutside)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BeamFrame, md, BeamSize::md)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BeamFrame, line, BeamSize::line)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
