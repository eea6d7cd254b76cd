#pragma once

#include "BorderBeamKit/Layers/BeamLayer.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/SwiftUI/OffscreenLayer.hpp"
#include "Platform/SwiftUI/Shader.hpp"

#include <functional>
#include <vector>

namespace BorderBeamKit {

// Draws a frame's layers, bottom to top, over `canvas`, for a view of `viewSize` whose top-left corner sits at
// `viewOrigin` (points of the canvas). Each layer is centred on the view and coloured by its shader function,
// looked up by name in `library`; a layer whose function is missing draws nothing (logged once). Unblurred layers
// draw straight into the canvas and only where they can light; blurred ones are drawn at a reduced resolution
// that the blur hides, with room for the blur to spread, then laid over the canvas.
void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas,
                    const SwiftUI::ShaderLibrary& library);
void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas);

// The reduced-resolution layers that blurred beam layers are drawn on, kept by whoever draws frame after frame so
// a frame reuses their storage instead of fresh pages.
using BeamRasters = std::vector<SwiftUI::OffscreenLayer>;
void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas,
                    const SwiftUI::ShaderLibrary& library, BeamRasters& rasters);
void drawBeamLayers(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, SwiftUI::OffscreenLayer& canvas,
                    BeamRasters& rasters);
// The layers drawn on a canvas that shows this frame alone: what the last frame lit is cleared, and the
// canvas is drawn a band of rows at a time (a row of its tiles); `bandDrawn` gets each band's rows as soon as
// they are complete, so whoever shows the canvas can take them while they are still in the cache.
void drawBeamLayersAnew(const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin,
                        SwiftUI::OffscreenLayer& canvas, BeamRasters& rasters,
                        const std::function<void(SwiftUI::OffscreenLayer::Rows)>& bandDrawn);

// The layers drawn offscreen on a clear image of the view and `margin` points around it, at `scale` pixels per
// point.
CGImageRef renderBeamLayers(const BeamLayerStack& layers, CGSize viewSize, double scale, double margin);

} // namespace BorderBeamKit
