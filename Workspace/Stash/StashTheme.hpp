#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <string_view>
#include <vector>

namespace Workspace {

// The stash's one visual identity: amber colours that follow the colour scheme, the dashed placeholder border
// and the tray symbols. Shared values are built once and never change.
namespace StashTheme {

using SwiftUI::Color;
using SwiftUI::ColorScheme;

const Color& amber();
const Color& brightAmber();
const Color& deepAmber();
const Color& ink();

Color accentFill(ColorScheme scheme, bool emphasized);
Color accentStroke(ColorScheme scheme);
Color headerFill(ColorScheme scheme);
Color accent(ColorScheme scheme);
Color notePreviewFill(ColorScheme scheme);
Color badgeSymbolColor(ColorScheme scheme);

struct StrokeStyle {
    enum class LineCap { butt, round, square };
    enum class LineJoin { miter, round, bevel };

    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashPhase = 0;

    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

const StrokeStyle& dashedBorderStyle();

inline constexpr std::string_view stashedSymbolName = "tray.full.fill";
inline constexpr std::string_view stashActionSymbolName = "tray.and.arrow.down";

// `color` with its alpha multiplied by `opacity`, its components unchanged.
Color withOpacity(const Color& color, double opacity);

} // namespace StashTheme

} // namespace Workspace
