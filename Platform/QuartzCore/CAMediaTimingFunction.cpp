#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"

#include <algorithm>
#include <cmath>

namespace {

double bezier(double p1, double p2, double t) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double p1, double p2, double t) {
    double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

} // namespace

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    if (name == kCAMediaTimingFunctionEaseIn) {
        return functionWithControlPoints(0.42, 0, 1, 1);
    }
    if (name == kCAMediaTimingFunctionEaseOut) {
        return functionWithControlPoints(0, 0, 0.58, 1);
    }
    if (name == kCAMediaTimingFunctionEaseInEaseOut) {
        return functionWithControlPoints(0.42, 0, 0.58, 1);
    }
    if (name == kCAMediaTimingFunctionDefault) {
        return functionWithControlPoints(0.25, 0.1, 0.25, 1);
    }
    return functionWithControlPoints(0, 0, 1, 1);
}

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithControlPoints(double c1x, double c1y,
                                                                                      double c2x, double c2y) {
    return std::make_shared<CAMediaTimingFunction>(std::clamp(c1x, 0.0, 1.0), c1y, std::clamp(c2x, 0.0, 1.0), c2y);
}

double CAMediaTimingFunction::evaluate(double fraction) const {
    double x = std::clamp(fraction, 0.0, 1.0);
    if (x == 0 || x == 1) {
        return x;
    }
    // Newton steps on the curve's x, then bisection if they do not settle.
    double t = x;
    for (int step = 0; step < 8; ++step) {
        double error = bezier(c1x_, c2x_, t) - x;
        if (std::abs(error) < 1e-7) {
            return bezier(c1y_, c2y_, t);
        }
        double slope = bezierSlope(c1x_, c2x_, t);
        if (std::abs(slope) < 1e-6) {
            break;
        }
        t -= error / slope;
    }
    double low = 0;
    double high = 1;
    t = x;
    for (int step = 0; step < 60; ++step) {
        double value = bezier(c1x_, c2x_, t);
        if (std::abs(value - x) < 1e-7) {
            break;
        }
        (value < x ? low : high) = t;
        t = (low + high) / 2;
    }
    return bezier(c1y_, c2y_, t);
}

void CAMediaTimingFunction::getControlPoint(int index, double values[2]) const {
    switch (index) {
    case 1:
        values[0] = c1x_;
        values[1] = c1y_;
        break;
    case 2:
        values[0] = c2x_;
        values[1] = c2y_;
        break;
    case 3:
        values[0] = 1;
        values[1] = 1;
        break;
    default:
        values[0] = 0;
        values[1] = 0;
    }
}
