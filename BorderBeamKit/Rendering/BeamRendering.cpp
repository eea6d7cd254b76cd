#include "BorderBeamKit/Rendering/BeamRendering.hpp"

#include "BorderBeamKit/Shaders/BeamShaders.hpp"

#include <algorithm>
#include <cmath>

namespace BorderBeamKit {

namespace {

// A blur of radius r is drawn at about 3 / r pixels per point: the blur spreads over several pixels whatever the
// radius, and a wide blur costs no more than a narrow one.
constexpr double blurPixelsPerRadius = 3;
// How far a blur spreads beyond what it blurs, in radii.
constexpr double blurReach = 3;

const SwiftUI::Color::Resolved white{1, 1, 1, 1};

} // namespace

void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas,
                    const SwiftUI::ShaderLibrary& library, BeamRasters& rasters) {
    CGPoint centre{viewOrigin.x + viewSize.width / 2, viewOrigin.y + viewSize.height / 2};
    std::size_t rastersUsed = 0;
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
            canvas.drawColorEffect(shader, origin, layer.size, white);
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
        canvas.draw(raster, {{left, top},
                             {raster.width() / scale * layer.scale.width, raster.height() / scale * layer.scale.height}});
    }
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
