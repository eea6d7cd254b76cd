#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Workspace {

// An opacity effect that draws only where its widget shows. A window's picture is painted through a scene, and
// there Qt draws an effect's picture of the widget without the clipping of the widget's ancestors: a widget fading
// inside a scroll area would spill over whatever lies around the area.
class ClippedOpacityEffect final : public QGraphicsOpacityEffect {
public:
    using QGraphicsOpacityEffect::QGraphicsOpacityEffect;

protected:
    void draw(QPainter* painter) override;
};

// Where widgets of a stack stood before a change, by their geometry then.
using WorkspaceViewPlaces = std::vector<std::pair<QPointer<QWidget>, QRect>>;

// Moves each widget from where it stood (`before`) to where its layout puts it now, along `progress` (seconds since
// the start to 0…1) over `duration` seconds on the animation clock. Widgets deleted meanwhile, those in `skipped`
// and those that stay in place are left alone. Returns the driver's animations, to cancel on the next change. Main
// thread.
std::vector<std::uint64_t> glideWidgetsToTheirPlaces(const WorkspaceViewPlaces& before, double duration,
                                                     std::function<double(double seconds)> progress,
                                                     const std::vector<QWidget*>& skipped = {});

// Fades a widget in (`appearing`) or out along `progress` over `duration` seconds on the animation clock, through
// an opacity effect it then carries; `done` runs when the fade is over or cut short, with the widget when it is
// still there. Returns the driver's animation. Main thread.
std::uint64_t fadeWidget(QWidget* widget, bool appearing, double duration, std::function<double(double seconds)> progress,
                         std::function<void(QPointer<QWidget>)> done);

} // namespace Workspace
