#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/SwiftUI/Shader.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace BorderBeamKit {

inline constexpr std::string_view beamBlobLayerFunction = "beamBlobLayer";
inline constexpr std::string_view beamRotateLayerFunction = "beamRotateLayer";

// One layer of a frame: a rectangle of `size` filled with white, centred on the view, to which the named shader
// function of the beam's library is applied as a colour effect with `arguments`; blurred (not opaque) when
// `blurRadius` is above 0, and scaled by `scale` about the view's centre.
struct BeamLayer {
    std::string function;
    std::vector<SwiftUI::Shader::Argument> arguments;
    CGSize size;
    double blurRadius = 0;
    CGSize scale{1, 1};

    friend bool operator==(const BeamLayer&, const BeamLayer&) = default;
};

// A frame's layers, bottom to top.
using BeamLayerStack = std::vector<BeamLayer>;

} // namespace BorderBeamKit
