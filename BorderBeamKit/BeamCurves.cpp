/*
 * Evaluates CSS-style timing curves: bisection finds the curve parameter whose x matches the
 * input, then the y at that parameter is returned. Inputs outside 0 to 1 give the end values.
 */
#include "BorderBeamKit/BeamCurves.hpp"

namespace BorderBeamKit {

namespace {

double bezier(double t, double first, double second) {
    double u = 1 - t;
    return 3 * u * u * t * first + 3 * u * t * t * second + t * t * t;
}

double timingCurve(double x, double x1, double y1, double x2, double y2) {
    if (x <= 0) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    double lower = 0;
    double upper = x;
    // If the curve's x at parameter x falls short, the wanted parameter lies above x, otherwise at
    // or below it. This narrows the bracket before the halving starts.
    if (bezier(x, x1, x2) < x) {
        lower = x;
        upper = 1;
    }
    // Eleven halvings leave a bracket no wider than 1/2048.
    for (int step = 0; step < 11; ++step) {
        double middle = (lower + upper) / 2;
        if (bezier(middle, x1, x2) < x) {
            lower = middle;
        } else {
            upper = middle;
        }
    }
    return bezier((lower + upper) / 2, y1, y2);
}

} // namespace

double beamEase(double x) {
    return timingCurve(x, 0.25, 0.1, 0.25, 1.0);
}

double beamEaseInOut(double x) {
    return timingCurve(x, 0.42, 0.0, 0.58, 1.0);
}

} // namespace BorderBeamKit
