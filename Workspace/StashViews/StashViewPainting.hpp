#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QPen>
#include <QWidget>

namespace Workspace {

// The stash's dashed border as a pen: the accent stroke of the scheme, with the theme's width, caps, joins and dash.
QPen stashDashedBorderPen(SwiftUI::ColorScheme scheme);
// Gives a view and its children the scheme's primary colour for their texts.
void applyStashTextColors(QWidget& view, SwiftUI::ColorScheme scheme);

} // namespace Workspace
