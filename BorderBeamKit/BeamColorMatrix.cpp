/*
 * Builds the colour matrix that shifts a beam's hue, brightness and saturation in one step. The
 * hue and saturation matrices are worked out in double precision and combined by a plain 3×3
 * product; only the finished result is narrowed to float, so rounding does not build up between
 * the steps. The functions keep no state.
 */
#include "BorderBeamKit/BeamColorMatrix.hpp"

#include <cmath>
#include <numbers>

namespace BorderBeamKit {

// Each row sums to 1 at any angle, so greys keep their value. At 0 degrees c is 1 and s is 0,
// which gives the identity.
BeamMatrix3 hueRotationMatrix(double degrees) {
    double radians = degrees * std::numbers::pi / 180.0;
    double c = std::cos(radians);
    double s = std::sin(radians);
    return {0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
            0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
            0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072};
}

// At 1 this is the identity; at 0 all three rows become the luminance weights, so a colour turns
// into its grey.
BeamMatrix3 saturationMatrix(double saturation) {
    double s = saturation;
    return {0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
            0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
            0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s};
}

BeamMatrix3 multiply3x3(const BeamMatrix3& first, const BeamMatrix3& second) {
    BeamMatrix3 product{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += first[row * 3 + k] * second[k * 3 + column];
            }
            product[row * 3 + column] = sum;
        }
    }
    return product;
}

BeamColorMatrix beamColorMatrix(double hueDegrees, double brightness, double saturation) {
    BeamMatrix3 hue = hueRotationMatrix(hueDegrees);
    for (auto& entry : hue) {
        entry *= brightness;
    }
    // The order matters: the right-hand factor acts on the colour first, so the scaled hue
    // rotation comes before the saturation.
    BeamMatrix3 product = multiply3x3(saturationMatrix(saturation), hue);
    BeamColorMatrix result{};
    for (std::size_t index = 0; index < product.size(); ++index) {
        result[index] = static_cast<float>(product[index]);
    }
    return result;
}

} // namespace BorderBeamKit
