#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <numbers>

// Where the card sits below the System Settings window and how it flies in. Plain functions, so the card's
// placement and launch can be checked without a window.
namespace Grantly::OverlayGeometry {

inline constexpr CGSize windowSize{530, 109};
inline constexpr double launchAnimationDuration = 0.72;
inline constexpr double launchAnimationResponse = 0.72;
inline constexpr double launchAnimationDampingFraction = 1.0;
inline constexpr double initialAlpha = 0.9;
// The spring's angular frequency: a full turn per response time.
inline constexpr double launchAngularFrequency = 2 * std::numbers::pi / launchAnimationResponse;

// The card's origin: centred over the part right of the 170-point sidebar (or at the sidebar's edge when that part
// is narrower than the card), shifted 8 points left, 8 points below the window; then kept 8 points inside the
// visible frame, raising first and lowering after, so a visible frame too small for the card lets the upper bound win.
CGPoint overlayOrigin(CGRect settingsFrame, CGRect visibleFrame);
// The critically damped spring's progress after `elapsed` seconds, in [0, 1].
double launchProgress(double elapsed);
// The rectangle at `progress` along the upward arc from `from` to `to`: sizes blend linearly, the centre follows a
// quadratic curve whose control point lies above the higher centre by 0.18 of the distance, kept within 44…140.
CGRect launchFrame(CGRect from, CGRect to, double progress);

} // namespace Grantly::OverlayGeometry
