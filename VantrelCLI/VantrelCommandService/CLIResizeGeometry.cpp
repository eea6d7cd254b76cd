/*
 * Computes a resized frame from the old one alone, reading no state and changing none. With an
 * edge, the far side keeps its coordinate.
 */
#include "VantrelCLI/VantrelCommandService/CLIResizeGeometry.hpp"

namespace VantrelCLI {

CLIRect CLIResizeGeometry::resized(const CLIRect& frame, double amount, std::optional<CLIDirection> edge,
                                   CLIAxis axis) {
    const double x = frame.origin.x;
    const double y = frame.origin.y;
    const double width = frame.size.width;
    const double height = frame.size.height;
    // At x 50, width 100 and amount 20 across the horizontal axis, this gives x 40 and width 120.
    if (!edge) {
        return axis == CLIAxis::vertical ? CLIRect::make(x, y - amount / 2, width, height + amount)
                                         : CLIRect::make(x - amount / 2, y, width + amount, height);
    }
    switch (*edge) {
    case CLIDirection::left:
        // Moving the origin by the full amount holds the right side still: x 50, width 100, amount
        // 20 becomes x 30, width 120, still ending at 150.
        return CLIRect::make(x - amount, y, width + amount, height);
    case CLIDirection::right:
        return CLIRect::make(x, y, width + amount, height);
    case CLIDirection::up:
        return CLIRect::make(x, y - amount, width, height + amount);
    case CLIDirection::down:
        return CLIRect::make(x, y, width, height + amount);
    }
    return frame;
}

} // namespace VantrelCLI
