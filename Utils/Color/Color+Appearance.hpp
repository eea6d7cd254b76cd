#pragma once

#include "Platform/SwiftUI/Color.hpp"

#include <functional>

namespace Utils {

// A colour that follows the appearance: the dark colour under the dark and vibrant dark appearances, the light
// one under every other (high-contrast dark included). The closures run each time the colour is resolved, on
// the resolving thread.
SwiftUI::Color dynamicColor(std::function<SwiftUI::Color()> light, std::function<SwiftUI::Color()> dark);
SwiftUI::Color dynamicColor(std::function<SwiftUI::Color()> light, SwiftUI::Color darkColor);

// Whether the application shows the dark appearance now.
bool isDarkAppearance();

} // namespace Utils
