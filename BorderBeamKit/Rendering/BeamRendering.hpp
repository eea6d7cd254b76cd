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
// The layers drawn on a picture of `pictureSize` points at `scale` that shows this frame alone, one band of
// its rows (a row of tiles) at a time, in `band`, which holds one band of the picture at a time and is made
// so when it is not: each band is drawn anew, and `bandDrawn` gets it and its rows as soon as they are
// complete, while they are still in the cache. A whole picture's pixels would not stay there from one layer
// to the next, nor be shown from it.
void drawBeamLayersInBands(
    const BeamLayerStack& layers, CGSize viewSize, CGPoint viewOrigin, CGSize pictureSize, double scale,
    SwiftUI::OffscreenLayer& band, BeamRasters& rasters,
    const std::function<void(const SwiftUI::OffscreenLayer&, SwiftUI::OffscreenLayer::Rows)>& bandDrawn);

// The layers drawn offscreen on a clear image of the view and `margin` points around it, at `scale` pixels per
// point.
CGImageRef renderBeamLayers(const BeamLayerStack& layers, CGSize viewSize, double scale, double margin);

} // namespace BorderBeamKit
