#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <optional>

namespace WindowTools {

// A direction in which to look for a neighbouring window.
enum class AXWindowInDirection { left, right, top, bottom };

// How good a neighbour `candidate` is in `direction` from `source`: higher is better, a sideways offset weighing
// four times a distance in the direction. Nothing when the candidate does not lie that way.
std::optional<CGFloat> score(AXWindowInDirection direction, const CGRect& source, const CGRect& candidate);

} // namespace WindowTools
