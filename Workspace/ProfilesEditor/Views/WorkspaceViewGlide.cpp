#include "Workspace/ProfilesEditor/Views/WorkspaceViewGlide.hpp"

#include "Platform/QuartzCore/CAAnimationDriver.hpp"

#include <algorithm>

namespace Workspace {

std::vector<std::uint64_t> glideWidgetsToTheirPlaces(const WorkspaceViewPlaces& before, double duration,
                                                     std::function<double(double seconds)> progress,
                                                     const std::vector<QWidget*>& skipped) {
    std::vector<std::uint64_t> glides;
    for (const auto& [widget, from] : before) {
        // A widget deleted meanwhile is never read.
        if (!widget || std::find(skipped.begin(), skipped.end(), widget.data()) != skipped.end()) {
            continue;
        }
        const QRect to = widget->geometry();
        if (from.y() == to.y() || !from.isValid()) {
            continue;
        }
        QPointer<QWidget> moving(widget);
        widget->move(to.x(), from.y());
        glides.push_back(CAAnimationDriver::shared().addTimedAnimation(
            duration,
            [moving, from, to, duration, progress](double linear) {
                if (moving) {
                    const double shown = progress(linear * duration);
                    moving->move(to.x(), qRound(from.y() + (to.y() - from.y()) * shown));
                }
            },
            [](bool) {}));
    }
    return glides;
}

} // namespace Workspace
