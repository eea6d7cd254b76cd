/*
 * Pins the numbers and formulas that animate the restore overlay: springs, curves, delays and the
 * frames blended between two looks. Time is passed in as an argument, so the tests sample motion
 * at chosen instants without waiting. A spring or curve is wrapped in a Timing, which may add a
 * delay, and a MotionValue follows a Timing from its present value to a new target. The frame
 * functions take a progress number, so a spring's overshoot past 1 can reach them too.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppIconModel.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace WorkspaceRestoreOverlayMotionTests {

using namespace Workspace::WorkspaceRestoreOverlayMotion;
using Placement = Workspace::WorkspaceRestoreAppGridLayout::ClusterPlacement;

TEST(WorkspaceRestoreOverlayMotion, TheOverlaysSpringsCurvesAndDelays) {
    EXPECT_EQ(statusBlockSpring, (Spring{0.5, 0.86, 0}));
    EXPECT_EQ(pillSymbolSpring, (Spring{0.46, 0.72, 0}));
    EXPECT_EQ(pillSymbolDelay, 0.06);
    EXPECT_EQ(pillSymbolRunningScale, 0.65);
    EXPECT_EQ(gridLayoutSpring, (Spring{0.48, 0.86, 0}));
    struct Case {
        const char* name;
        Curve curve;
        Curve expected;
    };
    // A curve is its two Bézier control points followed by its duration. The first three rows
    // share the symmetric ease-in-out shape and differ only in length; the insertion is an
    // ease-out, fast at first and slowing into place.
    const Case curves[] = {
        {"line cross-fade", lineCrossFade(), {0.42, 0, 0.58, 1, 0.22}},
        {"rail tint", railTintChange(), {0.42, 0, 0.58, 1, 0.26}},
        {"icon phase and badge", iconPhaseChange(), {0.42, 0, 0.58, 1, 0.22}},
        {"cluster insertion", clusterInsertion(), {0, 0, 0.58, 1, 0.3}},
    };
    for (const auto& item : curves) {
        EXPECT_EQ(item.curve, item.expected) << item.name;
    }
    EXPECT_EQ(clusterInsertionOffset, 22);
    EXPECT_EQ(badgeInsertionScale, 0.75);
    EXPECT_EQ(closeButtonInsertionOffset, 6);
    // Only the active cluster joining finished ones waits.
    EXPECT_EQ(clusterInsertionDelayFor(true, true), 0.14);
    EXPECT_EQ(clusterInsertionDelayFor(true, false), 0);
    EXPECT_EQ(clusterInsertionDelayFor(false, true), 0);
}

TEST(WorkspaceRestoreOverlayMotion, SpringsStartAtRestOvershootByTheirDampingAndSettle) {
    // The added fourth spring has damping 1. The named ones are all below 1, so without it the
    // branch for no overshoot would never run.
    for (const auto& spring : {statusBlockSpring, pillSymbolSpring, gridLayoutSpring, Spring{0.4, 1, 0}}) {
        EXPECT_EQ(spring.progress(0), 0);
        EXPECT_EQ(spring.progress(-1), 0);
        double peak = 0;
        for (int step = 1; step <= 200; ++step) {
            // The samples are spread over each spring's own settling time, so slow and quick
            // springs are both followed to their end.
            peak = std::max(peak, spring.progress(step * spring.settlingDuration() / 200));
        }
        const double settled = spring.progress(spring.settlingDuration());
        // A bare spring is only close to 1 at its settling time, within 0.001. The exact 1 comes
        // from Timing, as checked at the end of this test.
        EXPECT_NEAR(settled, 1, 1e-3) << spring.dampingFraction;
        if (spring.dampingFraction >= 1) {
            EXPECT_LE(peak, 1.0);
        } else {
            EXPECT_GT(peak, 1.0) << spring.dampingFraction;
        }
    }
    // The lighter damping of the pill overshoots more than the block's.
    double pill = 0;
    double block = 0;
    // Both springs are sampled at the same instants across one second, so the two peaks can be
    // compared directly.
    for (int step = 1; step <= 200; ++step) {
        pill = std::max(pill, pillSymbolSpring.progress(step * 0.005));
        block = std::max(block, statusBlockSpring.progress(step * 0.005));
    }
    // A standard damped spring overshoots by exp(-πd/√(1-d²)) for damping d: about 0.038 at 0.72
    // and 0.005 at 0.86. The gap of roughly 0.033 leaves room above the 0.02 asked for.
    EXPECT_GT(pill, block + 0.02);
    // A timing holds still through its delay and is at its end after its total duration.
    const auto delayed = Timing::of(pillSymbolSpring, pillSymbolDelay);
    EXPECT_EQ(delayed.progress(0.05), 0);
    // At 0.1 the spring itself has run for 0.04, the rest being the delay of 0.06.
    EXPECT_GT(delayed.progress(0.1), 0);
    EXPECT_EQ(delayed.progress(delayed.totalDuration()), 1);
}

TEST(WorkspaceRestoreOverlayMotion, AMovingValueRetargetsFromWhereItStands) {
    MotionValue value(0);
    EXPECT_FALSE(value.isMoving(0));
    // The arguments are the target, the present time and the timing. Later reads are measured from
    // the 10 given here.
    value.animate(1, 10, Timing::of(Curve::easeInOut(0.2)));
    EXPECT_EQ(value.value(10), 0);
    EXPECT_NEAR(value.value(10.1), 0.5, 1e-6);
    EXPECT_TRUE(value.isMoving(10.1));
    // Turning back half way starts from the value reached.
    value.animate(0, 10.1, Timing::of(Curve::easeInOut(0.2)));
    EXPECT_NEAR(value.value(10.1), 0.5, 1e-6);
    // The new run goes from 0.5 to 0 and takes its full 0.2 from 10.1 on, so 10.2 is its middle:
    // 0.5 × 0.5 = 0.25.
    EXPECT_NEAR(value.value(10.2), 0.25, 1e-6);
    EXPECT_EQ(value.value(10.3), 0);
    EXPECT_FALSE(value.isMoving(10.3));
    // The same target again changes nothing; no timing is a jump.
    value.animate(0, 11, Timing::of(Curve::easeInOut(0.2)));
    EXPECT_FALSE(value.isMoving(11));
    value.animate(1, 11, std::nullopt);
    EXPECT_EQ(value.value(11), 1);
    EXPECT_FALSE(value.isMoving(11));
}

TEST(WorkspaceRestoreOverlayMotion, StatusBlockRailAndPlacementFrames) {
    struct Case {
        double p;
        bool reduceMotion;
        StatusBlockFrame expected;
    };
    // Progress 0 is the running block and 1 the outcome, each described by opacity, offset, scale
    // and blur in that order. Reduced motion keeps the cross-fade but leaves offset, scale and
    // blur at rest throughout.
    const Case cases[] = {
        {0, false, {1, 0, 1, 0, 0, 10, 0.96, 3}},
        {1, false, {0, -8, 0.98, 3, 1, 0, 1, 0}},
        {0, true, {1, 0, 1, 0, 0, 0, 1, 0}},
        {1, true, {0, 0, 1, 0, 1, 0, 1, 0}},
    };
    for (const auto& item : cases) {
        const auto frame = statusBlockFrame(item.p, item.reduceMotion);
        EXPECT_NEAR(frame.runningOpacity, item.expected.runningOpacity, 1e-9);
        EXPECT_NEAR(frame.runningOffset, item.expected.runningOffset, 1e-9);
        EXPECT_NEAR(frame.runningScale, item.expected.runningScale, 1e-9);
        EXPECT_NEAR(frame.runningBlur, item.expected.runningBlur, 1e-9);
        EXPECT_NEAR(frame.outcomeOpacity, item.expected.outcomeOpacity, 1e-9);
        EXPECT_NEAR(frame.outcomeOffset, item.expected.outcomeOffset, 1e-9);
        EXPECT_NEAR(frame.outcomeScale, item.expected.outcomeScale, 1e-9);
        EXPECT_NEAR(frame.outcomeBlur, item.expected.outcomeBlur, 1e-9);
    }
    // A spring's overshoot moves the block past its end but never makes it more than opaque.
    EXPECT_EQ(statusBlockFrame(1.04, false).outcomeOpacity, 1);

    EXPECT_EQ(activeRailLook(1), (RailLook{0.28, 0.26, 5, 1}));
    EXPECT_EQ(activeRailLook(0), (RailLook{0.88, 0.45, 6, 0}));
    // Half way between the two looks above: (0.28 + 0.88) / 2 = 0.58.
    EXPECT_NEAR(activeRailLook(0.5).tintOpacity, 0.58, 1e-9);

    EXPECT_EQ(Workspace::WorkspaceRestoreAppIconShadow::forBatch(true),
              (Workspace::WorkspaceRestoreAppIconShadow{0.34, 6, 4}));
    EXPECT_EQ(Workspace::WorkspaceRestoreAppIconShadow::forBatch(false),
              (Workspace::WorkspaceRestoreAppIconShadow{0.26, 3, 2}));

    Placement from;
    from.center = CGPointMake(410, 126);
    from.metrics.iconSize = 58;
    from.metrics.maxPerLine = 4;
    from.zIndex = 12;
    Placement to;
    to.center = CGPointMake(370, 34);
    to.metrics.iconSize = 26;
    to.metrics.maxPerLine = 3;
    to.scale = 0.8;
    to.opacity = 0.9;
    to.zIndex = 1;
    // Each interpolated value is a plain midpoint: x (410 + 370) / 2 = 390, y (126 + 34) / 2 = 80,
    // icon size (58 + 26) / 2 = 42.
    const auto half = interpolatePlacement(from, to, 0.5);
    EXPECT_EQ(half.center.x, 390);
    EXPECT_EQ(half.center.y, 80);
    EXPECT_EQ(half.metrics.iconSize, 42);
    // The start never sets scale or opacity, so these results also rely on both defaulting to 1:
    // (1 + 0.8) / 2 and (1 + 0.9) / 2.
    EXPECT_NEAR(half.scale, 0.9, 1e-9);
    EXPECT_NEAR(half.opacity, 0.95, 1e-9);
    // Counts and drawing order are the new layout's at once.
    EXPECT_EQ(half.metrics.maxPerLine, 3);
    EXPECT_EQ(half.zIndex, 1);
    // Compared exactly, so a finished move must land on the new placement with no rounding left
    // over.
    EXPECT_EQ(interpolatePlacement(from, to, 1), to);
}

} // namespace WorkspaceRestoreOverlayMotionTests
