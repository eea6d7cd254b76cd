/*
 * Checks the window geometry helpers against a simulated machine with two displays and one editor
 * window. The tests convert frames between coordinate systems, set frames and inspect both the
 * order of attribute writes and the resulting bounds, and read frames back to see whether they
 * settled. Others look up a window's desktop and screen, detect dead elements and climb parent
 * chains. The write record accumulates until it is read, so tests empty it before the step they
 * measure.
 */
#include "AXUIElementFixture.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "WindowTools/Geometry/AXWindowSetFrameSettling.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

namespace WindowToolsTesting {
namespace AXUIElementGeometryTests {

namespace WT = WindowTools;

TEST(NSScreen, ConvertsBetweenScreenRelativeAndGlobalFrames) {
    auto machine = Simulator::Machine::make();
    Simulator::World::load(*machine, nlohmann::json::parse(AXUIElement::geometryWorld));
    Simulator::Machine::Installation installation(machine);
    auto first = NSScreen::screens().front();
    ASSERT_EQ(first->visibleFrame(), CGRectMake(0, 0, 1440, 875));
    // Relative frames start below the 125-point menu bar, so y becomes 20 + 125 = 145; the next
    // line takes the same way back.
    EXPECT_EQ(WT::absoluteFrameFromRelative(*first, CGRectMake(10, 20, 300, 200)), CGRectMake(10, 145, 300, 200));
    EXPECT_EQ(WT::relativeFrameFromAbsolute(*first, CGRectMake(10, 145, 300, 200)), CGRectMake(10, 20, 300, 200));
    // Flipping measures from the other edge of the 1000-point primary display: 1000 - 0 - 50 =
    // 950. A point has no height, so 100 simply becomes 900 further down.
    EXPECT_EQ(WT::flippedAgainstPrimaryScreen(CGRectMake(0, 0, 100, 50)), CGRectMake(0, 950, 100, 50));
    // Flipping is its own inverse: y 4 goes to 1000 - 4 - 50 = 946, and 946 goes back to 4.
    EXPECT_EQ(WT::flippedAgainstPrimaryScreen(WT::flippedAgainstPrimaryScreen(CGRectMake(3, 4, 100, 50))),
              CGRectMake(3, 4, 100, 50));
    EXPECT_EQ(WT::flippedAgainstPrimaryScreen(CGPointMake(7, 100)), CGPointMake(7, 900));
    // Combines both conversions: y 20 is 145 from the top, and 1000 - 145 - 200 = 655 from the
    // bottom.
    EXPECT_EQ(WT::bottomLeftFrameFromRelative(*first, CGRectMake(10, 20, 300, 200)), CGRectMake(10, 655, 300, 200));
    EXPECT_EQ(WT::visibleBounds(*first), CGRectMake(0, 0, 1440, 875));
    EXPECT_EQ(WT::bounds(*first), CGRectMake(0, 0, 1440, 1000));

    // With no screen at all the input comes back.
    auto empty = Simulator::Machine::make(Simulator::Machine::Options{std::nullopt, false, {}});
    // `first` still points to a screen of the earlier machine, so the lack of an offset below
    // comes from the empty installation, not from a missing screen argument.
    Simulator::Machine::Installation none(empty);
    EXPECT_EQ(WT::flippedAgainstPrimaryScreen(CGRectMake(0, 0, 100, 50)), CGRectMake(0, 0, 100, 50));
    EXPECT_EQ(WT::absoluteFrameFromRelative(*first, CGRectMake(10, 20, 300, 200)), CGRectMake(10, 20, 300, 200));
}

TEST_F(AXUIElement, SetsPositionAndSizeInTheOrderTheFitTestChooses) {
    auto main = windowElement("Main");
    auto start = CGRectMake(100, 200, 600, 400);
    // `screen` is an index into the screen list, and `expected` holds the attributes in the order
    // written; an empty list means that no write may happen.
    struct Case {
        const char* name;
        CGRect target;
        std::size_t screen;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> positionFirst{"AXPosition", "AXSize"};
    const std::vector<std::string> sizeFirst{"AXSize", "AXPosition"};
    // With the old size 600 x 400 at (100, 200): moved to (300, 300) it ends at x 900 and y 700,
    // so the position can go first. At x 1000 it would reach 1600, past 1440, but the new 300 x
    // 300 ends at (400, 500) in the old place, so the size goes first. In the fourth case the old
    // size would reach x 1500 and the new one y 1000, below the visible 875, so the pair is
    // written twice.
    const Case cases[] = {
        {"unchanged", start, 0, {}},
        {"the old size fits at the new place", CGRectMake(300, 300, 500, 300), 0, positionFirst},
        {"the new size fits at the old place", CGRectMake(1000, 400, 300, 300), 0, sizeFirst},
        {"neither fits", CGRectMake(900, 100, 800, 800), 0, {"AXSize", "AXPosition", "AXSize", "AXPosition"}},
        // The fit box starts at the origin whatever the display: a target on the second display sticks out.
        {"another display", CGRectMake(1500, 100, 300, 200), 1, sizeFirst},
    };
    for (const auto& entry : cases) {
        // Each case starts from the same bounds with an empty write record, so no case depends on
        // the one before.
        machine->setWindowBounds(window("Main"), start);
        writes();
        WT::setFrame(main, screen(entry.screen), entry.target, start);
        EXPECT_EQ(writes(), entry.expected) << entry.name;
        if (!entry.expected.empty()) {
            EXPECT_EQ(machine->window(window("Main"))->bounds, entry.target) << entry.name;
        }
    }
    // Without a screen for the target nothing is written.
    WT::setFrame(main, nullptr, CGRectMake(90000, 90000, 10, 10), start);
    EXPECT_TRUE(writes().empty());
}

TEST_F(AXUIElement, OnAClampingApplicationTheOrderLandsTheFrameAndReadingBackVerifiesIt) {
    // This editor pushes windows back onto the screen and refuses sizes below 350 x 250, which
    // makes the order of writes visible in the final frame.
    setBehaviour(editor, [](auto& behaviour) {
        behaviour.keepsWindowsOnScreen = true;
        behaviour.minimumWindowSize = CGSizeMake(350, 250);
    });
    auto main = windowElement("Main");
    auto start = CGRectMake(100, 200, 600, 400);
    auto target = CGRectMake(1000, 400, 400, 300);

    // Position first, the application pulls the wide window back onto the screen and the target is missed.
    AccessibilityElement::setPosition(main, target.origin);
    AccessibilityElement::setSize(main, target.size);
    auto missed = *AccessibilityElement::frame(main);
    // The move was clamped while the window was still 600 wide, to x 1440 - 600 = 840; shrinking
    // it to 400 afterwards does not bring x back to 1000.
    EXPECT_EQ(missed, CGRectMake(840, 400, 400, 300));
    EXPECT_FALSE(WT::AXWindowSetFrameSettling::isSettled(target, target, missed));

    // The frame setter writes the size first here, and the frame lands.
    machine->setWindowBounds(window("Main"), start);
    // Discards the two direct writes above, so the next check sees only those of the frame setter.
    writes();
    WT::setAbsoluteFrame(main, target);
    // With the width already 400, the move to x 1000 ends at 1400, inside the 1440-point display,
    // and is not clamped.
    EXPECT_EQ(writes(), (std::vector<std::string>{"AXSize", "AXPosition"}));
    auto landed = *AccessibilityElement::frame(main);
    EXPECT_EQ(landed, target);
    EXPECT_TRUE(WT::AXWindowSetFrameSettling::isSettled(target, target, landed));

    // A size below the application's own limit: the frame read back shows the clamp and has not settled.
    auto small = CGRectMake(200, 300, 200, 100);
    WT::setAbsoluteFrame(main, small);
    auto clamped = *AccessibilityElement::frame(main);
    // The position lands, but the 200 x 100 size is raised to the 350 x 250 minimum.
    EXPECT_EQ(clamped, CGRectMake(200, 300, 350, 250));
    EXPECT_FALSE(WT::AXWindowSetFrameSettling::isSettled(small, small, clamped));
}

TEST_F(AXUIElement, AFrameThatLandedIsUnsettledByTheApplicationsLateMove) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        // The late move must be set up before the frame is written, as that write is what the
        // application reacts to.
        setBehaviour(editor, [](auto& behaviour) {
            behaviour.lateMove = Simulator::AccessibilityBehaviour::LateMove{Concurrency::milliseconds(200),
                                                                             CGPointMake(0, 30), CGSizeMake(0, -30)};
        });
        auto main = windowElement("Main");
        auto target = CGRectMake(300, 300, 500, 300);
        WT::setAbsoluteFrame(main, target);
        auto landed = *AccessibilityElement::frame(main);
        EXPECT_TRUE(WT::AXWindowSetFrameSettling::isSettled(target, target, landed));
        // One millisecond longer than the application's 200 ms delay, so the late move has
        // happened by the next read.
        co_await Concurrency::sleep(Concurrency::milliseconds(201));
        auto moved = *AccessibilityElement::frame(main);
        // The late move adds 30 to y and takes 30 off the height, so the bottom edge stays at 600
        // while the frame no longer matches the target.
        EXPECT_EQ(moved, CGRectMake(300, 330, 500, 270));
        EXPECT_FALSE(WT::AXWindowSetFrameSettling::isSettled(target, target, moved));
    });
}

TEST_F(AXUIElement, SetsFramesRelativeToAScreen) {
    auto main = windowElement("Main");
    WT::setFrameRelativeToScreen(main, screen(0), CGRectMake(10, 20, 300, 200));
    EXPECT_EQ(machine->window(window("Main"))->bounds, CGRectMake(10, 145, 300, 200));
    EXPECT_EQ(WT::relativeFrame(main, *screen(0)), CGRectMake(10, 20, 300, 200));
    WT::setPositionRelativeToScreen(main, *screen(0), CGPointMake(0, 0));
    // The record still holds the writes of the first setter, so only the last entry is compared.
    EXPECT_EQ(writes().back(), "AXPosition");
    // The relative origin is the top of the visible area, hence y 125 and not 0.
    EXPECT_EQ(machine->window(window("Main"))->bounds.origin, CGPointMake(0, 125));
}

TEST_F(AXUIElement, FindsTheDesktopAndScreenOfAWindow) {
    auto main = windowElement("Main");
    auto desktops = machine->spaces(1);
    EXPECT_EQ(WT::spaceID(main), desktops[0].id);
    // On several desktops, the last the window server lists.
    machine->setWindowSpaces(window("Main"), {desktops[0].id, desktops[1].id});
    EXPECT_EQ(WT::spaceID(main), desktops[1].id);

    // Back to a single desktop, so that the lookup below has one clear answer.
    machine->setWindowSpaces(window("Main"), {desktops[0].id});
    auto located = WT::currentFrameRelativeToScreen(main);
    ASSERT_TRUE(located);
    // The window's global y of 200 lies 75 points below the 125-point menu bar.
    EXPECT_EQ(located->first, CGRectMake(100, 75, 600, 400));
    EXPECT_EQ(located->second, screen(0));
    EXPECT_FALSE(WT::frameRelativeToScreen(main, std::nullopt, {}));

    // A window on no desktop gives no ID at all, not a zero.
    machine->setWindowSpaces(window("Main"), {});
    EXPECT_FALSE(WT::spaceID(main));
}

TEST_F(AXUIElement, AnElementIsInvalidWhenItsRoleCannotBeRead) {
    auto main = windowElement("Main");
    EXPECT_FALSE(WT::isInvalid(main));
    // A live element whose role read is made to fail, which separates this case from the dead
    // process below.
    auto roleless = ::AXUIElement::make(::AXUIElement::Kind::element, editor,
                                        machine->addAccessibilityElement(editor, ::AXUIElement::applicationElementID, {}));
    machine->setAccessibilityAttributeError(editor, roleless->elementID(), "AXRole", kAXErrorNoValue);
    EXPECT_TRUE(WT::isInvalid(roleless));
    // Once the process is gone, the window that was valid at the start counts as invalid too.
    machine->killProcess(editor);
    EXPECT_TRUE(WT::isInvalid(main));
}

TEST_F(AXUIElement, FindsTheContainingWindowUpAParentChainThatMayLoop) {
    auto main = windowElement("Main");
    auto mainID = *machine->windowElement(window("Main"));
    // Adds a group under the given parent, with a fixed element ID when the test needs to control
    // its hash.
    auto add = [&](Simulator::ElementID parent, std::optional<Simulator::ElementID> id = std::nullopt) {
        return ::AXUIElement::make(::AXUIElement::Kind::element, editor,
                                   machine->addAccessibilityElement(editor, parent, {{"AXRole", CFValue("AXGroup")}}, id));
    };
    // A depth limit of 0 is enough when the start is the window itself, and also for its close
    // button.
    EXPECT_TRUE(CFEqual(WT::containingWindow(main, 0), main));
    EXPECT_TRUE(CFEqual(WT::containingWindow(AccessibilityElement::closeButton(main), 0), main));

    auto group = add(mainID);
    auto inner = add(group->elementID());
    // Two steps up, from `inner` to `group` to the window, well within the limit of 5.
    EXPECT_TRUE(CFEqual(WT::containingWindow(inner, 5), main));

    testing::internal::CaptureStderr();
    // The same chain with no steps allowed gives nothing and logs the start and the limit.
    EXPECT_FALSE(WT::containingWindow(inner, 0));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("AX parent chain exceeded max depth: start=" + std::to_string(CFHash(inner)) + ", maxDepth=0"),
              std::string::npos)
        << log;

    auto first = add(::AXUIElement::applicationElementID);
    auto second = add(first->elementID());
    // Closes the loop: `first` now names its own child as parent. The walk goes from `first` to
    // `second` and is back at `first` after two steps, hence depth=2 in the log.
    machine->setAccessibilityAttribute(editor, first->elementID(), "AXParent", CFValueWithElement(second));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WT::containingWindow(first, 10));
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("AX parent chain loop detected: hash=" + std::to_string(CFHash(first)) + ", depth=2"),
              std::string::npos)
        << log;

    // Two elements of a chain that share a hash are still two elements, not a loop.
    auto lower = add(mainID, 900);
    auto upper = add(lower->elementID(), (std::uint64_t{1} << 32) | 901);
    auto start = add(upper->elementID());
    // Guards the premise: without a shared hash, the rest of the test would prove nothing.
    ASSERT_EQ(CFHash(lower), CFHash(upper));
    // The parents are rewired to run from `start` through `lower` and `upper` to the window, so
    // the two colliding elements follow each other; a loop check by hash alone would stop at
    // `upper`.
    machine->setAccessibilityAttribute(editor, start->elementID(), "AXParent", CFValueWithElement(lower));
    machine->setAccessibilityAttribute(editor, lower->elementID(), "AXParent", CFValueWithElement(upper));
    machine->setAccessibilityAttribute(editor, upper->elementID(), "AXParent", CFValueWithElement(main));
    EXPECT_TRUE(CFEqual(WT::containingWindow(start, 10), main));
}

} // namespace AXUIElementGeometryTests
} // namespace WindowToolsTesting
