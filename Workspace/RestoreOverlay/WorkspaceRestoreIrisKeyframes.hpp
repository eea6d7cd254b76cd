#pragma once

#include "Platform/QuartzCore/CAValue.hpp"

#include <array>
#include <string>
#include <vector>

namespace Workspace {

// The overlay's iris: a hole that opens from the centre of a panel and takes the overlay with it. Computed once
// per panel when the dismissal starts, as the values of the mask's and the hosting layer's keyframe animations.
struct WorkspaceRestoreIrisKeyframes {
    struct Keyframe {
        std::array<CAColor, 3> colors;
        std::array<double, 3> locations;
        float opacity = 1;
    };

    static constexpr int keyframeCount = 97;
    static constexpr double duration = 0.8;
    static inline const std::string maskAnimationKey = "workspaceRestoreDismissIrisMask";
    static inline const std::string opacityAnimationKey = "workspaceRestoreDismissIrisOpacity";

    // Centre to corner, the soft rim's width, and where the gradient's last stop lies.
    double radius = 0;
    double soft = 0;
    double outer = 0;
    std::vector<Keyframe> keyframes;

    // For a layer of `width` × `height`.
    static WorkspaceRestoreIrisKeyframes forSize(double width, double height);
    // The side of the square mask layer.
    double maskSide() const { return 2 * outer; }
};

} // namespace Workspace
