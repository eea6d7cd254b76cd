/*
 * Turns a panel's size into the frames of its opening iris. Each step eases its time, places the
 * hole's edge, derives three gradient stops from that edge and fades the whole layer towards the
 * end.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreIrisKeyframes.hpp"

#include <algorithm>
#include <cmath>

namespace Workspace {

WorkspaceRestoreIrisKeyframes WorkspaceRestoreIrisKeyframes::forSize(double width, double height) {
    WorkspaceRestoreIrisKeyframes iris;
    iris.radius = std::hypot(width, height) / 2;
    iris.soft = 0.34 * iris.radius;
    iris.outer = iris.radius + iris.soft;
    iris.keyframes.reserve(keyframeCount);
    const double soft = iris.soft;
    const double outer = iris.outer;
    for (int index = 0; index < keyframeCount; ++index) {
        const double t = static_cast<double>(index) / (keyframeCount - 1);
        const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
        const double hole = eased * outer - soft;
        // While the edge is negative the centre still lies within the rim, so its alpha is read
        // off the rim's ramp. At -0.24 soft, u is 0.24 and the alpha 0.225.
        double innerAlpha = 0;
        if (hole < 0) {
            const double u = std::min(-hole / soft, 1.0);
            innerAlpha = u <= 0.48 ? u / 0.48 * 0.45 : 0.45 + (u - 0.48) / 0.52 * 0.55;
        }
        const double middleAlpha = hole + 0.48 * soft < 0 ? innerAlpha : 0.45;
        const double s0 = std::clamp(hole / outer, 0.0, 1.0);
        // The nested maxima keep the stops ascending when clamping squeezes them together.
        const double s1 = std::max(s0, std::min((hole + 0.48 * soft) / outer, 1.0));
        const double s2 = std::max(s1, std::min((hole + soft) / outer, 1.0));
        const double fade = 1 - std::clamp((t - 0.45) / 0.55, 0.0, 1.0);
        Keyframe keyframe;
        keyframe.colors = {CAColor{0, 0, 0, innerAlpha}, CAColor{0, 0, 0, middleAlpha}, CAColor{0, 0, 0, 1}};
        keyframe.locations = {s0, s1, s2};
        keyframe.opacity = static_cast<float>(fade * fade);
        iris.keyframes.push_back(keyframe);
    }
    return iris;
}

} // namespace Workspace
