#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QPen>

namespace Workspace {

// The stash's dashed border as a pen: the accent stroke of the scheme, with the theme's width, caps, joins and dash.
QPen stashDashedBorderPen(SwiftUI::ColorScheme scheme);

} // namespace Workspace
