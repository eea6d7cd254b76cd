#pragma once

#include "VantrelCLI/Model/CLIAxis.hpp"
#include "VantrelCLI/Model/CLIDirection.hpp"
#include "VantrelCLI/Model/CLIRect.hpp"

#include <optional>

namespace VantrelCLI {

// The frame a resize leaves, for whoever carries resizes out. Frames have a top-left origin with y growing
// downwards.
struct CLIResizeGeometry {
    // Grows the frame by `amount` (shrinks it when negative) at `edge`, the opposite edge staying put;
    // without an edge, both edges across `axis` move by half the amount. Nothing is clamped: the result may
    // leave every screen or have no width or height.
    static CLIRect resized(const CLIRect& frame, double amount, std::optional<CLIDirection> edge,
                           CLIAxis axis);
};

} // namespace VantrelCLI
