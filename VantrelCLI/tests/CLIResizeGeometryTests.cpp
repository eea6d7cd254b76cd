/*
 * Checks the frame arithmetic of a resize, which takes a frame, an amount, an optional edge and an
 * axis. With an edge only that side moves; without one the amount is split over both sides along
 * the axis.
 */
#include "VantrelCLI/VantrelCommandService/CLIResizeGeometry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace CLIResizeGeometryTests {

using namespace VantrelCLI;

TEST(CLIResizeGeometry, EachEdgeMovesAloneAndAnAxisMovesBothHalves) {
    const auto frame = CLIRect::make(200, 100, 400, 300);
    struct Case {
        double amount;
        std::optional<CLIDirection> edge;
        CLIAxis axis;
        CLIRect expected;
    };
    // Left by 100 turns x 200 into 100 and width 400 into 500, so the right side stays at 600.
    // Without an edge, vertical moves top and bottom by 50 each: y 100 becomes 50 and height 300
    // becomes 400.
    for (const auto& [amount, edge, axis, expected] : std::vector<Case>{
             {100, CLIDirection::left, CLIAxis::vertical, CLIRect::make(100, 100, 500, 300)},
             {100, CLIDirection::right, CLIAxis::vertical, CLIRect::make(200, 100, 500, 300)},
             {100, CLIDirection::up, CLIAxis::horizontal, CLIRect::make(200, 0, 400, 400)},
             {100, CLIDirection::down, CLIAxis::horizontal, CLIRect::make(200, 100, 400, 400)},
             {100, std::nullopt, CLIAxis::vertical, CLIRect::make(200, 50, 400, 400)},
             {100, std::nullopt, CLIAxis::horizontal, CLIRect::make(150, 100, 500, 300)},
             {-100, CLIDirection::right, CLIAxis::vertical, CLIRect::make(200, 100, 300, 300)},
             // Nothing is clamped.
             {-500, CLIDirection::left, CLIAxis::vertical, CLIRect::make(700, 100, -100, 300)},
         }) {
        EXPECT_EQ(CLIResizeGeometry::resized(frame, amount, edge, axis), expected)
            << amount << " " << (edge ? rawValue(*edge) : "no edge") << " " << rawValue(axis);
    }
    // A zero amount must return the frame unchanged for all ten pairs, including an edge that does
    // not lie along the axis.
    for (auto edge : {std::optional<CLIDirection>(), std::optional(CLIDirection::left),
                      std::optional(CLIDirection::right), std::optional(CLIDirection::up),
                      std::optional(CLIDirection::down)}) {
        for (auto axis : {CLIAxis::horizontal, CLIAxis::vertical}) {
            EXPECT_EQ(CLIResizeGeometry::resized(frame, 0, edge, axis), frame);
        }
    }
}

} // namespace CLIResizeGeometryTests
