#pragma once

#include <array>

namespace BorderBeamKit {

// A 3×3 colour matrix, row by row; applied to a colour as a column vector.
using BeamMatrix3 = std::array<double, 9>;
// What the shaders receive: the 9 entries in single precision, first row first.
using BeamColorMatrix = std::array<float, 9>;

inline constexpr BeamColorMatrix beamIdentityMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The hue rotation of the colour-matrix filter (luminance weights 0.213, 0.715, 0.072); the angle in degrees.
BeamMatrix3 hueRotationMatrix(double degrees);
// The saturation matrix of the same filter.
BeamMatrix3 saturationMatrix(double saturation);
// The product first × second.
BeamMatrix3 multiply3x3(const BeamMatrix3& first, const BeamMatrix3& second);
// Rotates the hue, scales by the brightness, then changes the saturation: S × (brightness · H).
BeamColorMatrix beamColorMatrix(double hueDegrees, double brightness, double saturation);

} // namespace BorderBeamKit
