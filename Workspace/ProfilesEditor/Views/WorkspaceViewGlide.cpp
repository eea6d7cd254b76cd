#include "Workspace/ProfilesEditor/Views/WorkspaceViewGlide.hpp"

#include "Platform/QuartzCore/CAAnimationDriver.hpp"

#include <QGraphicsOpacityEffect>
#include <QPainter>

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
        if (from.topLeft() == to.topLeft() || !from.isValid()) {
            continue;
        }
        QPointer<QWidget> moving(widget);
        widget->move(from.topLeft());
        glides.push_back(CAAnimationDriver::shared().addTimedAnimation(
            duration,
            [moving, from, to, duration, progress](double linear) {
                if (moving) {
                    const double shown = progress(linear * duration);
                    moving->move(qRound(from.x() + (to.x() - from.x()) * shown),
                                 qRound(from.y() + (to.y() - from.y()) * shown));
                }
            },
            [](bool) {}));
    }
    return glides;
}

void ClippedOpacityEffect::draw(QPainter* painter) {
    const auto* widget = qobject_cast<const QWidget*>(parent());
    if (!widget) {
        QGraphicsOpacityEffect::draw(painter);
        return;
    }
    const QRegion shown = widget->visibleRegion();
    if (shown.isEmpty()) {
        return;
    }
    painter->save();
    painter->setClipRegion(shown, Qt::IntersectClip);
    QGraphicsOpacityEffect::draw(painter);
    painter->restore();
}

std::uint64_t fadeWidget(QWidget* widget, bool appearing, double duration, std::function<double(double seconds)> progress,
                         std::function<void(QPointer<QWidget>)> done) {
    auto* effect = new ClippedOpacityEffect(widget);
    effect->setOpacity(appearing ? 0 : 1);
    widget->setGraphicsEffect(effect);
    QPointer<QWidget> fading(widget);
    return CAAnimationDriver::shared().addTimedAnimation(
        duration,
        [fading, duration, appearing, progress](double linear) {
            if (fading) {
                if (auto* shown = qobject_cast<QGraphicsOpacityEffect*>(fading->graphicsEffect())) {
                    const double amount = progress(linear * duration);
                    shown->setOpacity(std::clamp(appearing ? amount : 1 - amount, 0.0, 1.0));
                }
            }
        },
        [fading, done = std::move(done)](bool) { done(fading); });
}

} // namespace Workspace
