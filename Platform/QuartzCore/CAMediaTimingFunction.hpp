#pragma once

#include <memory>
#include <string>

inline const std::string kCAMediaTimingFunctionLinear = "linear";
inline const std::string kCAMediaTimingFunctionEaseIn = "easeIn";
inline const std::string kCAMediaTimingFunctionEaseOut = "easeOut";
inline const std::string kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline const std::string kCAMediaTimingFunctionDefault = "default";

// How an animation's progress follows time: a cubic Bézier curve from (0, 0) to (1, 1) through two control
// points.
class CAMediaTimingFunction {
public:
    // An unknown name gives the linear function.
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
    static std::shared_ptr<CAMediaTimingFunction> functionWithControlPoints(double c1x, double c1y, double c2x,
                                                                           double c2y);

    // The progress at a fraction of the duration (0…1).
    double evaluate(double fraction) const;
    void getControlPoint(int index, double values[2]) const;

    CAMediaTimingFunction(double c1x, double c1y, double c2x, double c2y) : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y) {}

private:
    double c1x_, c1y_, c2x_, c2y_;
};
