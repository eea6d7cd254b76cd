/*
 * Runs the continuity controller against a simulated Mac and checks how it keeps windows on their
 * desktops and where it places them. The stabilisation tests pass placements to stabilizeWindows,
 * then compare the elapsed time, the error and the number of new repair lines in the log. The
 * frame test swaps in a system that notes rectangles, so the controller's arithmetic is compared
 * without moving a window. The log is read through counts taken beforehand, because earlier lines
 * stay in it. Cases of a table share one machine and run in order.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "SpaceContinuity/tests/ControllerMac.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace StabilizationAndFramesTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using SC::DesktopSnapshot;
using SC::SpaceContinuityError;
using SC::SpaceContinuitySpaceReference;
using SC::SpaceContinuityWindowIdentity;
using Placement = SC::SpaceContinuityController::WindowPlacement;

namespace {

// The system of the simulated Mac, except that frames are only noted.
class FrameRecordingSystem : public SC::SkyLightSpaceContinuitySystem {
public:
    // Finishes at once and leaves the simulated window where it is, so what is compared later is
    // the rectangle the controller worked out, relative to the display's visible area.
    Task<void> setWindowFrame(CGRect frame, SpaceContinuityWindowIdentity window,
                              std::string display) override {
        frames.emplace_back(frame, window.windowID, display);
        co_return;
    }
    std::vector<std::tuple<CGRect, CGWindowID, std::string>> frames;
};

// How long the stabilisation took and how it ended.
struct Outcome {
    Concurrency::Duration elapsed{};
    std::optional<SpaceContinuityError> error;
};

} // namespace

// MARK: - Stabilisation

TEST_F(SpaceContinuityController, StabilityTable) {
    auto controller = make();
    auto main = windowTitled("Main");
    auto photo = windowTitled("Photo");
    auto a1 = SpaceContinuitySpaceReference{"A1", spaceID("A1")};
    auto a2 = SpaceContinuitySpaceReference{"A2", spaceID("A2")};
    auto window = [&](Simulator::WindowID id, bool shared) {
        return DesktopSnapshot::Window{identity(id), std::nullopt, shared};
    };
    struct Case {
        const char* name;
        // A function, not a value, so that a case which changes the machine does so when its turn
        // comes. Built with the table, the full-screen case would already have moved Photo before
        // the in-place case ran.
        std::function<std::vector<Placement>()> placements;
        Concurrency::Duration atLeast;
        Concurrency::Duration below;
        std::size_t repairs;
        std::optional<SpaceContinuityError> error;
    };
    const Case cases[] = {
        {"nothing placed: one pass",
         [&] { return std::vector<Placement>{}; },
         {},
         Concurrency::milliseconds(1),
         0,
         std::nullopt},
        {"only shared windows: one pass",
         [&] {
             // Photo is marked shared, so its desktop is not held against A2: the call ends within
             // a millisecond and repairs nothing.
             return std::vector<Placement>{{{window(photo, true)}, a2, "DISPLAY-A"}};
         },
         {},
         Concurrency::milliseconds(1),
         0,
         std::nullopt},
        {"every window in place: stable for 0.4 s",
         [&] {
             return std::vector<Placement>{{{window(main, false), window(photo, false)}, a1, "DISPLAY-A"}};
         },
         Concurrency::milliseconds(400), Concurrency::milliseconds(600), 0, std::nullopt},
        {"a window on its desktop and a full-screen one is moved back",
         [&] {
             // Photo keeps its right desktop and gains a second Space. Being on the target is
             // therefore not enough; the extra membership alone must cause one repair.
             machine->setWindowSpaces(photo, {a1.id64, spaceID("A-FULL")});
             return std::vector<Placement>{{{window(photo, false)}, a1, "DISPLAY-A"}};
         },
         Concurrency::milliseconds(400), Concurrency::seconds(1), 1, std::nullopt},
        {"a desktop that is gone",
         [&] {
             // The key A2 exists but the id does not, and the window list is empty. The target is
             // still checked, and the error names the key.
             return std::vector<Placement>{{{}, {"A2", a2.id64 + 1000}, "DISPLAY-A"}};
         },
         {},
         Concurrency::milliseconds(1),
         0,
         SpaceContinuityError::spaceUnavailable("A2")},
    };
    for (const auto& c : cases) {
        auto placements = c.placements();
        // Taken after placements() and before the call, so the difference below counts the repairs
        // of this case alone.
        auto repairs = linesWith({"[SpaceContinuity] repairing window membership"}).size();
        Outcome outcome;
        run([&]() -> Task<void> {
            auto start = Concurrency::ContinuousClock::now();
            // The error is caught inside the coroutine so that the elapsed time is recorded for
            // failing cases too.
            try {
                co_await controller->stabilizeWindows(placements, "test");
            } catch (const SpaceContinuityError& error) {
                outcome.error = error;
            }
            outcome.elapsed = Concurrency::ContinuousClock::now() - start;
        });
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_GE(outcome.elapsed, c.atLeast) << c.name;
        EXPECT_LT(outcome.elapsed, c.below) << c.name;
        EXPECT_EQ(linesWith({"[SpaceContinuity] repairing window membership"}).size() - repairs, c.repairs)
            << c.name;
    }
    // The last repair line comes from the full-screen case, since the case after it fails without
    // a repair.
    auto repair = linesWith({"[SpaceContinuity] repairing window membership"}).back();
    auto ids = std::set<std::uint64_t>{a1.id64, spaceID("A-FULL")};
    EXPECT_NE(repair.find("actualSpaceIDs: " + SC::LogItems::list(ids)), std::string::npos) << repair;
    EXPECT_EQ(valueAfter(repair, "attempt:"), "1");
    // A pass with no window to wait for still reports stability, with an empty target list.
    EXPECT_NE(linesWith({"[SpaceContinuity] window membership stable", "targetUUIDs: []"}).size(), 0u);
}

TEST_F(SpaceContinuityController, AWindowThatKeepsGoingBackIsRepairedThreeTimesThenTheWaitTimesOut) {
    auto controller = make();
    auto main = windowTitled("Main");
    auto a2 = SpaceContinuitySpaceReference{"A2", spaceID("A2")};
    // Ten returns are more than the three repairs allowed, so Main goes back 300 ms after each
    // move and the membership cannot settle before the time limit.
    machine->setWindowReturnsAfterMove(main, 10, Concurrency::milliseconds(300));
    auto repairs = linesWith({"[SpaceContinuity] repairing window membership"}).size();
    auto timeouts = linesWith({"[SpaceContinuity] window membership stability timed out"}).size();
    Outcome outcome;
    run([&]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        try {
            auto placements = std::vector<Placement>{
                {{DesktopSnapshot::Window{identity(main), std::nullopt, false}}, a2, "DISPLAY-A"}};
            co_await controller->stabilizeWindows(placements, "afterFrames");
        } catch (const SpaceContinuityError& error) {
            outcome.error = error;
        }
        outcome.elapsed = Concurrency::ContinuousClock::now() - start;
    });
    EXPECT_EQ(outcome.error, SpaceContinuityError::verificationTimedOut());
    // The wait gives up at four seconds; the 300 ms above that leave room for the last pass.
    EXPECT_GE(outcome.elapsed, Concurrency::seconds(4));
    EXPECT_LT(outcome.elapsed, Concurrency::milliseconds(4300));
    auto lines = linesWith({"[SpaceContinuity] repairing window membership"});
    ASSERT_EQ(lines.size(), repairs + 3);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Lines from before the call come first in the log. With two earlier repairs, attempt 1 is
        // at index 2 and attempt 3 at index 4, which the size check above guarantees to exist.
        EXPECT_EQ(valueAfter(lines[repairs + static_cast<std::size_t>(attempt) - 1], "attempt:"),
                  std::to_string(attempt));
    }
    auto timedOut = linesWith({"[SpaceContinuity] window membership stability timed out"});
    ASSERT_EQ(timedOut.size(), timeouts + 1);
    EXPECT_NE(timedOut.back().find("stage: afterFrames lastMismatch: [" + std::to_string(main) + ": ["),
              std::string::npos)
        << timedOut.back();
    EXPECT_TRUE(atLevel(timedOut.back(), "WARNING"));
}

// MARK: - Frames

TEST_F(SpaceContinuityController, FramesAreScaledToTheVisibleAreaAndKeptInside) {
    auto recording = std::make_shared<FrameRecordingSystem>();
    // Must be replaced before make(), so that the controller is built over the recording system.
    system = recording;
    auto controller = make();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        // Fractions of the visible area. A negative width is turned round first: x 0.6 with width
        // -0.2 covers 0.4 to 0.6, which gives x 576 and width 288.
        std::optional<CGRect> normalized;
        bool shared;
        // Size is limited before position. For 0.5, 0.5, 0.8, 0.8 the size is 1152 x 652.8; the
        // scaled x of 720 would pass the right edge, so it becomes 1440 - 1152 = 288, and y
        // becomes 163.2. A width of 0.0001 scales to 0.144 and is raised to 1. No value means the
        // window must not be framed at all.
        std::optional<CGRect> placed;
    };
    // The built-in display's visible area is 1440 x 816.
    const Case cases[] = {
        {CGRectMake(0, 0, 1, 1), false, CGRectMake(0, 0, 1440, 816)},
        {CGRectMake(0.5, 0.5, 0.8, 0.8), false, CGRectMake(288, 816 - 652.8, 1152, 652.8)},
        {CGRectMake(-0.1, -0.2, 0.5, 0.5), false, CGRectMake(0, 0, 720, 408)},
        {CGRectMake(0.2, 0.1, 1.5, 0.5), false, CGRectMake(0, 81.6, 1440, 408)},
        {CGRectMake(0.1, 0.1, 0.0001, 0.5), false, CGRectMake(144, 81.6, 1, 408)},
        {CGRectMake(0.6, 0.1, -0.2, 0.5), false, CGRectMake(576, 81.6, 288, 408)},
        {std::nullopt, false, std::nullopt},
        {CGRectMake(0.1, 0.1, 0, 0.5), false, std::nullopt},
        {CGRectMake(nan, 0.1, 0.5, 0.5), false, std::nullopt},
        {CGRectMake(0.1, 0.1, 0.5, 0.5), true, std::nullopt},
    };
    DesktopSnapshot desktop;
    std::vector<std::pair<CGRect, CGWindowID>> expected;
    CGWindowID number = 500;
    for (const auto& c : cases) {
        // Numbers also advance for windows that are skipped, so a frame given to the wrong window
        // shows up as a wrong number. The six placed cases are windows 500 to 505.
        desktop.windows.push_back({{number, 300, Foundation::Date{1}}, c.normalized, c.shared});
        if (c.placed) {
            expected.emplace_back(*c.placed, number);
        }
        ++number;
    }
    run([&]() -> Task<void> { co_await controller->applyWindowFrames(desktop, "DISPLAY-A"); });
    // Stops here on a mismatch, because the loop indexes both lists by the same position. It also
    // expects frames in the order of the snapshot's windows.
    ASSERT_EQ(recording->frames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [frame, window, display] = recording->frames[i];
        EXPECT_EQ(window, expected[i].second);
        EXPECT_EQ(display, "DISPLAY-A");
        // Products such as 0.1 * 816 are not exact in binary, so the comparison allows a tiny
        // difference.
        EXPECT_NEAR(frame.origin.x, expected[i].first.origin.x, 1e-9) << window;
        EXPECT_NEAR(frame.origin.y, expected[i].first.origin.y, 1e-9) << window;
        EXPECT_NEAR(frame.size.width, expected[i].first.size.width, 1e-9) << window;
        EXPECT_NEAR(frame.size.height, expected[i].first.size.height, 1e-9) << window;
    }

    // Without the display nothing is framed, even with no window to frame.
    try {
        DesktopSnapshot empty;
        run([&]() -> Task<void> { co_await controller->applyWindowFrames(empty, "DISPLAY-X"); });
        ADD_FAILURE() << "framed";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::displayUnavailable("DISPLAY-X"));
    }
}

} // namespace StabilizationAndFramesTests
