#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QColor>

namespace SwiftUI {

// The materials views are put on. Nothing here blurs what lies behind, so a material is drawn as the scheme's
// backdrop tone at the material's strength: the scheme's text stays readable over whatever is behind it, and the
// ultra-thick material is opaque.
enum class Material { thick, ultraThick };

QColor materialFillColor(Material material, ColorScheme scheme);

} // namespace SwiftUI
