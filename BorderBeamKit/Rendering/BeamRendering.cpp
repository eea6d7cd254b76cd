#include "BorderBeamKit/Rendering/BeamRendering.hpp"

#include "BorderBeamKit/Shaders/BeamShaders.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace BorderBeamKit {

namespace {

// A blur of radius r is drawn at about 3 / r pixels per point: the blur spreads over several pixels whatever the
// radius, and a wide blur costs no more than a narrow one.
constexpr double blurPixelsPerRadius = 3;
// How far a blur spreads beyond what it blurs, in radii.
constexpr double blurReach = 3;

const SwiftUI::Color::Resolved white{1, 1, 1, 1};

// One layer as it is laid over the canvas: its shader straight onto the canvas, or its raster stretched over
// it.
struct CanvasStep {
    std::optional<SwiftUI::Shader> shader;
    CGPoint origin;
    CGSize size;
    // An index into the rasters, which may still move as later layers add to them, and where it is stretched
    // to.
    std::size_t raster = 0;
    CGRect rect;
    SwiftUI::OffscreenLayer::Stretch stretch;
};

// Draws the layers over the canvas a band at a time, each band a row of the canvas's tiles, so that the
// band's pixels stay in the cache from the first layer to the last (and to `bandDrawn`): drawn whole, layer
// after layer, a large canvas went out to memory and back once per layer. `clearing` clears each band's last
// frame first.
void drawBeamLayersByBand(
    const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas,
    const SwiftUI::ShaderLibrary& library, BeamRasters& rasters, int pictureRows, bool clearing,
    const std::function<void(const SwiftUI::OffscreenLayer&, SwiftUI::OffscreenLayer::Rows)>& bandDrawn) {
    CGPoint centre{viewOrigin.x + viewSize.width / 2, viewOrigin.y + viewSize.height / 2};
    std::size_t rastersUsed = 0;
    std::vector<CanvasStep> steps;
    steps.reserve(layers.size());
    for (const auto& layer : layers) {
        auto function = beamShaderFunction(layer.function, library);
        if (!function) {
            continue;
        }
        SwiftUI::Shader shader(*function, layer.arguments);
        bool scaled = layer.scale.width != 1 || layer.scale.height != 1;
        bool blurred = layer.blurRadius > 0 && std::isfinite(layer.blurRadius);
        if (!blurred && !scaled) {
            CGPoint origin{centre.x - layer.size.width / 2, centre.y - layer.size.height / 2};
            steps.push_back({std::move(shader), origin, layer.size, 0, {}, {}});
            continue;
        }
        double pad = blurred ? blurReach * layer.blurRadius : 0;
        double scale = blurred ? std::min(canvas.scale(), blurPixelsPerRadius / layer.blurRadius) : canvas.scale();
        CGSize rasterSize{layer.size.width + 2 * pad, layer.size.height + 2 * pad};
        if (rastersUsed == rasters.size()) {
            rasters.emplace_back(rasterSize, scale);
        } else {
            rasters[rastersUsed].reset(rasterSize, scale);
        }
        auto& raster = rasters[rastersUsed++];
        raster.drawColorEffect(shader, {pad, pad}, layer.size, white);
        if (blurred) {
            raster.blur(layer.blurRadius);
        }
        // The raster's whole pixels may cover a little more than asked for, to the right and below.
        double left = centre.x - (layer.size.width / 2 + pad) * layer.scale.width;
        double top = centre.y - (layer.size.height / 2 + pad) * layer.scale.height;
        steps.push_back(
            {std::nullopt,
             {},
             {},
             rastersUsed - 1,
             {{left, top},
              {raster.width() / scale * layer.scale.width, raster.height() / scale * layer.scale.height}},
             {}});
    }
    // Each raster's stretch is worked out once, for all the bands, now that the rasters stay where they are.
    for (auto& step : steps) {
        if (!step.shader) {
            step.stretch = canvas.stretch(rasters[step.raster], step.rect);
        }
    }
    // A canvas shorter than the picture holds one band of it at a time.
    constexpr int tile = SwiftUI::LitTiles::tileSize;
    const bool held = canvas.height() < pictureRows;
    for (int band = 0; band * tile < pictureRows; ++band) {
        SwiftUI::OffscreenLayer::Rows rows{band * tile, std::min((band + 1) * tile, pictureRows)};
        if (held) {
            canvas.setRowOffset(rows.first);
        }
        // A stretched raster first replaces what was there where it reaches, rather than drawing over a clear
        // band.
        const bool replacing = clearing && !steps.empty() && !steps.front().shader;
        const int tileRow = (rows.first - canvas.rowOffset()) / tile;
        if (replacing) {
            canvas.drawAnew(steps.front().stretch, rows);
        } else if (clearing) {
            canvas.clearTileRows(tileRow, tileRow + 1);
        }
        for (auto& step : std::span(steps).subspan(replacing ? 1 : 0)) {
            if (step.shader) {
                canvas.drawColorEffect(*step.shader, step.origin, step.size, white, rows);
            } else {
                canvas.draw(step.stretch, rows);
            }
        }
        if (bandDrawn) {
            bandDrawn(canvas, rows);
        }
    }
}

} // namespace

void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin,
                    SwiftUI::OffscreenLayer& canvas, const SwiftUI::ShaderLibrary& library,
                    BeamRasters& rasters) {
    canvas.setRowOffset(0);
    drawBeamLayersByBand(layers, viewSize, viewOrigin, canvas, library, rasters, canvas.height(), false, {});
}

void drawBeamLayersInBands(
    const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, CGSize pictureSize, double scale,
    SwiftUI::OffscreenLayer& band, BeamRasters& rasters,
    const std::function<void(const SwiftUI::OffscreenLayer&, SwiftUI::OffscreenLayer::Rows)>& bandDrawn) {
    constexpr int tile = SwiftUI::LitTiles::tileSize;
    const int columns = SwiftUI::OffscreenLayer::pixelCount(pictureSize.width, scale);
    const int pictureRows = columns > 0 ? SwiftUI::OffscreenLayer::pixelCount(pictureSize.height, scale) : 0;
    if (band.width() != columns || band.height() != tile || band.scale() != scale) {
        band = SwiftUI::OffscreenLayer::band(pictureSize.width, scale, tile);
    }
    drawBeamLayersByBand(layers, viewSize, viewOrigin, band, beamShaderLibrary(), rasters, pictureRows, true,
                         bandDrawn);
}

void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas,
                    const SwiftUI::ShaderLibrary& library) {
    BeamRasters rasters;
    drawBeamLayers(layers, viewSize, viewOrigin, canvas, library, rasters);
}

void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas) {
    drawBeamLayers(layers, viewSize, viewOrigin, canvas, beamShaderLibrary());
}

void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas,
                    BeamRasters& rasters) {
    drawBeamLayers(layers, viewSize, viewOrigin, canvas, beamShaderLibrary(), rasters);
}

CGImageRef renderBeamLayers(const BeamLayerStack& layers, CGSize viewSize, double scale, double margin) {
    SwiftUI::OffscreenLayer canvas({viewSize.width + 2 * margin, viewSize.height + 2 * margin}, scale);
    drawBeamLayers(layers, viewSize, {margin, margin}, canvas);
    return canvas.image();
}

} // namespace BorderBeamKit
