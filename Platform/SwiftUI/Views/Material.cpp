#include "Platform/SwiftUI/Views/Material.hpp"

namespace SwiftUI {

QColor materialFillColor(Material material, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    switch (material) {
    case Material::thick:
        return dark ? QColor(40, 40, 44, 235) : QColor(246, 246, 248, 235);
    case Material::ultraThick:
        // The thickest material hides what lies behind entirely: without a blur, any show-through stays legible.
        return dark ? QColor(40, 40, 42) : QColor(246, 246, 246);
    }
    return {};
}

} // namespace SwiftUI
