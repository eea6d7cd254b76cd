#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Workspace {

// Where widgets of a stack stood before a change, by their geometry then.
using WorkspaceViewPlaces = std::vector<std::pair<QPointer<QWidget>, QRect>>;

// Moves each widget from where it stood (`before`) to where its layout puts it now, vertically, along `progress`
// (seconds since the start to 0…1) over `duration` seconds on the animation clock. Widgets deleted meanwhile,
// those in `skipped` and those that stay in place are left alone. Returns the driver's animations, to cancel on
// the next change. Main thread.
std::vector<std::uint64_t> glideWidgetsToTheirPlaces(const WorkspaceViewPlaces& before, double duration,
                                                     std::function<double(double seconds)> progress,
                                                     const std::vector<QWidget*>& skipped = {});

} // namespace Workspace
