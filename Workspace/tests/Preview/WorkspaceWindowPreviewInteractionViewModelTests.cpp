/*
 * Checks the model that decides which window tile of a preview is selected, hovered and on top, in
 * a layout mode and an overview mode. A fixture gives it four windows in three groups; tests then
 * hand it targets and a pointer position and read back mode, hover and stacking. Windows must come
 * before targets, since targets of unknown windows are dropped. Hover needs a rest of 0.05 s in
 * layout mode but is immediate in overview, so tests that wait for it run as tasks on TestRuntime,
 * while the synchronous hover tests enter overview first.
 */
#include "Workspace/Preview/WorkspaceWindowPreviewInteractionViewModel.hpp"
#include "Workspace/tests/Preview/PreviewTesting.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace WorkspaceWindowPreviewInteractionViewModelTests {

using namespace PreviewTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Model = WorkspaceWindowPreviewInteractionViewModel;

// Whether `action` notifies the observers of what `read` reads.
bool notifies(const std::function<void()>& read, const std::function<void()>& action) {
    // The tracking outlives this call when nothing changes.
    auto notified = std::make_shared<bool>(false);
    // `read` runs once here and what it touches is tracked, so a lambda that reads several
    // properties reports a change to any one of them.
    Observation::withObservationTracking(read, [notified] { *notified = true; });
    action();
    // The flag is read as soon as `action` returns, so only notifications sent during the call
    // count.
    return *notified;
}

// Three groups: A alone, B1 and B2 sharing one rectangle, C alone, with a target over each group's rectangle
// (100 × 100 each, overlapping by half).
struct ThreeGroups {
    AXWindowSnapshot a = placedWindow(CGRectMake(0, 0, 400, 300));
    AXWindowSnapshot b1 = placedWindow(CGRectMake(500, 0, 400, 300));
    AXWindowSnapshot b2 = placedWindow(CGRectMake(500, 0, 400, 300));
    AXWindowSnapshot c = placedWindow(CGRectMake(0, 400, 400, 300));
    std::shared_ptr<Model> model = Model::make();

    // The order is front to back: the first window gets the highest stacking value. The copies are
    // made on each call, so a test can change a frame in the fixture and pass the result to
    // update().
    std::vector<AXWindowSnapshot> windows() const { return {a, b1, b2, c}; }
    // The member initialisers have run by now, so the four windows and the model exist before the
    // first update reads them.
    ThreeGroups() { model->update(windows()); }

    // B2's target is a tab 20 high along the top of B1's, so a point at y = 50 never meets it.
    // `tabsHover` changes only that tab; with false it still takes clicks but no hover.
    void reportTargets(bool tabsHover = true) {
        model->setTargets({{a.uuid, CGRectMake(0, 0, 100, 100), true},
                           {b1.uuid, CGRectMake(50, 0, 100, 100), true},
                           {b2.uuid, CGRectMake(50, 0, 100, 20), tabsHover},
                           {c.uuid, CGRectMake(100, 0, 100, 100), true}});
    }
};

TEST(WorkspaceWindowPreviewInteractionViewModel, AFreshModelIsEmpty) {
    auto model = Model::make();
    EXPECT_EQ(model->mode(), Model::Mode::layout);
    EXPECT_FALSE(model->selectedWindowID());
    EXPECT_FALSE(model->hoveredWindowID());
    EXPECT_TRUE(model->groups().empty());
    EXPECT_TRUE(model->spatialLayout().normalizedFrames.empty());
    // With no windows there is nothing to lay out, so the request is ignored and the mode stays as
    // it was.
    model->enterOverview();
    EXPECT_EQ(model->mode(), Model::Mode::layout);
    EXPECT_FALSE(model->overviewLayout());
}

TEST(WorkspaceWindowPreviewInteractionViewModel, UpdatesNotifyOnlyRealChanges) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    auto readAll = [&] {
        model.mode();
        model.selectedWindowID();
        model.hoveredWindowID();
        model.isWindowStripHovered();
        model.windowIDs();
        model.groups();
        model.spatialLayout();
        model.confirmedHoverSource();
    };
    // The fixture already passed these same windows in its constructor, so this second update must
    // be silent.
    EXPECT_FALSE(notifies(readAll, [&] { model.update(fixture.windows()); }));
    EXPECT_FALSE(notifies(readAll, [&] { model.clearHover(); }));
    // No windows: every call ends in a reset, and a reset assigns the overview grid.
    auto empty = Model::make();
    EXPECT_TRUE(notifies([&] { empty->overviewLayout(); }, [&] { empty->update({}); }));
    EXPECT_FALSE(notifies([&] { empty->mode(); empty->groups(); }, [&] { empty->update({}); }));

    // A moved window rebuilds the layout and replaces the groups, without a change of membership.
    model.enterOverview();
    // Kept only to compare addresses: the same pointer later means the grid was left alone and not
    // rebuilt with equal contents.
    const auto* grid = model.overviewLayout().get();
    fixture.a.frame = CGRectMake(10, 0, 400, 300);
    EXPECT_TRUE(notifies([&] { model.spatialLayout(); }, [&] { model.update(fixture.windows()); }));
    EXPECT_EQ(model.overviewLayout().get(), grid);
    // A new window does change it.
    auto d = placedWindow(CGRectMake(900, 900, 100, 100));
    auto more = fixture.windows();
    more.push_back(d);
    EXPECT_TRUE(notifies([&] { model.overviewLayout(); }, [&] { model.update(more); }));
    EXPECT_NE(model.overviewLayout().get(), grid);
    // Five windows give four slots, because B1 and B2 share one.
    EXPECT_EQ(model.overviewLayout()->slots().size(), 4u);
}

TEST(WorkspaceWindowPreviewInteractionViewModel, WindowsThatGoAwayLeaveSelectionAndMode) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    // Selecting from layout mode also enters overview, which is why the mode below is overview
    // without a call to enterOverview().
    model.select(fixture.a.uuid);
    model.update({fixture.b1, fixture.b2, fixture.c});
    EXPECT_FALSE(model.selectedWindowID());
    EXPECT_EQ(model.mode(), Model::Mode::overview);
    // Losing the selected window only clears the selection; losing the last window also ends
    // overview and drops its grid.
    model.update({});
    EXPECT_EQ(model.mode(), Model::Mode::layout);
    EXPECT_FALSE(model.overviewLayout());
}

TEST(WorkspaceWindowPreviewInteractionViewModel, ClickTable) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    const auto a = fixture.a.uuid, b = fixture.b1.uuid;
    // The rows run in order on one model, so each starts from the state the previous row left. For
    // example, the second click on A closes the overview only because the first one selected A,
    // and the unknown ID in row five leaves B selected from row four.
    struct Step {
        std::optional<Foundation::UUID> click;
        Model::Mode mode;
        std::optional<Foundation::UUID> selected;
    } steps[] = {
        {a, Model::Mode::overview, a},                          // a tile in layout mode
        {a, Model::Mode::layout, std::nullopt},                 // the selected tile again
        {a, Model::Mode::overview, a},                          //
        {b, Model::Mode::overview, b},                          // another tile: mode stays
        {Foundation::UUID(), Model::Mode::overview, b},         // unknown: nothing
        {std::nullopt, Model::Mode::layout, std::nullopt},      // none
    };
    for (const auto& step : steps) {
        model.select(step.click);
        EXPECT_EQ(model.mode(), step.mode);
        EXPECT_EQ(model.selectedWindowID(), step.selected);
        // The grid exists exactly while the mode is overview, so it has to appear and vanish with
        // each switch.
        EXPECT_EQ(model.overviewLayout() != nullptr, step.mode == Model::Mode::overview);
    }
}

TEST(WorkspaceWindowPreviewInteractionViewModel, ChangingTilesInOverviewKeepsTheHover) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    model.select(fixture.a.uuid);
    fixture.reportTargets();
    model.setCanvasHoverLocation(CGPointMake(10, 10));
    // Only A's target covers (10, 10). This is an ASSERT because the check after the next click
    // means nothing unless a hover was there to keep.
    ASSERT_EQ(model.hoveredWindowID(), fixture.a.uuid);
    model.select(fixture.c.uuid);
    EXPECT_EQ(model.hoveredWindowID(), fixture.a.uuid);
    EXPECT_EQ(model.targets().size(), 4u);
}

TEST(WorkspaceWindowPreviewInteractionViewModel, StackingValues) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    // The whole part ranks the group, 3 for the front one down to 1. The fraction orders windows
    // inside it: 0.1 × (n − i) / (n + 1) for window i of n, so A alone gets 0.1 × 1/2 = 0.05, B1
    // gets 0.1 × 2/3 and B2 gets 0.1 × 1/3.
    EXPECT_NEAR(model.zIndex(fixture.a.uuid), 3.05, 1e-12);
    EXPECT_NEAR(model.zIndex(fixture.b1.uuid), 2 + 0.1 * 2 / 3, 1e-12);
    EXPECT_NEAR(model.zIndex(fixture.b2.uuid), 2 + 0.1 * 1 / 3, 1e-12);
    EXPECT_NEAR(model.zIndex(fixture.c.uuid), 1.05, 1e-12);
    // An unknown window gets 0, below the lowest group's values.
    EXPECT_EQ(model.zIndex(Foundation::UUID()), 0);

    model.select(fixture.c.uuid); // overview: hover confirms at once
    model.setTargets({{fixture.b2.uuid, CGRectMake(0, 0, 10, 10), true}});
    model.setCanvasHoverLocation(CGPointMake(5, 5));
    ASSERT_EQ(model.hoveredWindowID(), fixture.b2.uuid);
    // Hovering B2 lifts its whole group from 2 to 4, above A's 3.05, so B1 rises too. B2 gains
    // another 0.7 and at about 4.73 passes B1 at about 4.07, although it is normally behind it.
    EXPECT_NEAR(model.zIndex(fixture.b1.uuid), 4 + 0.1 * 2 / 3, 1e-12);
    EXPECT_NEAR(model.zIndex(fixture.b2.uuid), 4 + 0.7 + 0.1 * 1 / 3, 1e-12);
    // The selected window gains 0.8, but 1.85 is still under 2, so selection alone does not carry
    // C past the group in front.
    EXPECT_NEAR(model.zIndex(fixture.c.uuid), 1 + 0.8 + 0.05, 1e-12);
}

TEST(WorkspaceWindowPreviewInteractionViewModel, HitTestTakesTheTopTargetAndATabBlocksHover) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    fixture.reportTargets(false);
    // A (3.05) over B1 where they overlap; B over C.
    EXPECT_EQ(model.windowID(CGPointMake(75, 50), false), fixture.a.uuid);
    // At x = 125 B1 (about 2.07) and C (1.05) overlap and B1 wins; at x = 175 only C is left.
    EXPECT_EQ(model.windowID(CGPointMake(125, 50), false), fixture.b1.uuid);
    EXPECT_EQ(model.windowID(CGPointMake(175, 50), true), fixture.c.uuid);
    EXPECT_FALSE(model.windowID(CGPointMake(500, 50), false));
    // A tab (B2, no hover) above C: a click finds it, hover finds nothing and does not look below.
    model.setTargets({{fixture.b2.uuid, CGRectMake(100, 0, 100, 20), false},
                      {fixture.c.uuid, CGRectMake(100, 0, 100, 100), true}});
    EXPECT_EQ(model.windowID(CGPointMake(150, 10), false), fixture.b2.uuid);
    EXPECT_FALSE(model.windowID(CGPointMake(150, 10), true));
    EXPECT_EQ(model.windowID(CGPointMake(150, 50), true), fixture.c.uuid);
}

TEST(WorkspaceWindowPreviewInteractionViewModel, TargetsDropUnknownWindowsAndEmptyFrames) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    // The first target has an ID no window carries and the second has zero width, so only C's
    // survives.
    model.setTargets({{Foundation::UUID(), CGRectMake(0, 0, 10, 10), true},
                      {fixture.a.uuid, CGRectMake(0, 0, 0, 10), true},
                      {fixture.c.uuid, CGRectMake(0, 0, 10, 10), true}});
    ASSERT_EQ(model.targets().size(), 1u);
    EXPECT_EQ(model.targets()[0].windowID, fixture.c.uuid);
}

TEST(WorkspaceWindowPreviewInteractionViewModel, HoverConfirmsAfterARestInLayoutMode) {
    // The sleeps run on the runtime's virtual clock, so margins of a millisecond or two around the
    // 0.05 s limit are reliable.
    TestRuntime::run([]() -> Task<void> {
        ThreeGroups fixture;
        auto& model = *fixture.model;
        fixture.reportTargets();
        // A pass of 0.03 s never hovers.
        model.setCanvasHoverLocation(CGPointMake(10, 50));
        // The window under the pointer is known at once; hoveredWindowID() follows only when the
        // rest is confirmed.
        EXPECT_EQ(model.actualHoveredWindowID(), fixture.a.uuid);
        co_await Concurrency::sleep(Concurrency::milliseconds(30));
        // This point is outside all targets. The 100 ms wait that follows runs well past the
        // limit, so a confirmation left over from A would show up.
        model.setCanvasHoverLocation(CGPointMake(500, 500));
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_FALSE(model.hoveredWindowID());
        EXPECT_EQ(model.pendingHoverConfirmationCount(), 0u);

        // A rest of 0.05 s does.
        model.setCanvasHoverLocation(CGPointMake(10, 50));
        // 49 ms is just short of the limit and 49 + 2 = 51 ms just past it, which pins the delay
        // from both sides.
        co_await Concurrency::sleep(Concurrency::milliseconds(49));
        EXPECT_FALSE(model.hoveredWindowID());
        co_await Concurrency::sleep(Concurrency::milliseconds(2));
        EXPECT_EQ(model.hoveredWindowID(), fixture.a.uuid);
        EXPECT_EQ(model.confirmedHoverSource(), Model::HoverSource::canvas);

        // Leaving: the highlight lingers 0.05 s.
        model.setCanvasHoverLocation(std::nullopt);
        EXPECT_EQ(model.hoveredWindowID(), fixture.a.uuid);
        co_await Concurrency::sleep(Concurrency::milliseconds(60));
        EXPECT_FALSE(model.hoveredWindowID());
    });
}

TEST(WorkspaceWindowPreviewInteractionViewModel, HoverIsImmediateInOverviewMode) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    model.enterOverview();
    fixture.reportTargets();
    model.setCanvasHoverLocation(CGPointMake(10, 50));
    EXPECT_EQ(model.hoveredWindowID(), fixture.a.uuid);
    EXPECT_EQ(model.confirmedHoverSource(), Model::HoverSource::canvas);
    EXPECT_EQ(model.pendingHoverConfirmationCount(), 0u);
    // Targets moving under a still pointer move the hover with them.
    model.setTargets({{fixture.c.uuid, CGRectMake(0, 0, 100, 100), true}});
    // The pointer was not reported again: the model tests its last location, (10, 50), against the
    // new targets, where C has replaced A.
    EXPECT_EQ(model.hoveredWindowID(), fixture.c.uuid);
    // The strip takes the pointer; leaving it drops only a strip hover.
    model.setWindowStripHovered(true);
    EXPECT_TRUE(model.isWindowStripHovered());
    // A position on the canvas takes the pointer back from the strip, so the strip's flag must
    // fall without a separate call.
    model.setCanvasHoverLocation(CGPointMake(10, 50));
    EXPECT_FALSE(model.isWindowStripHovered());
}

TEST(WorkspaceWindowPreviewInteractionViewModel, ReleaseOrClearWhileAConfirmationWaits) {
    TestRuntime::run([]() -> Task<void> {
        {
            ThreeGroups fixture;
            fixture.reportTargets();
            fixture.model->setCanvasHoverLocation(CGPointMake(10, 50));
            // Shows that a confirmation really is waiting when the scope ends and the fixture lets
            // go of the model.
            EXPECT_EQ(fixture.model->pendingHoverConfirmationCount(), 1u);
        }
        // The released model's confirmation was cancelled: waking finds nothing to do.
        co_await Concurrency::sleep(Concurrency::milliseconds(100));

        ThreeGroups fixture;
        auto& model = *fixture.model;
        fixture.reportTargets();
        model.setCanvasHoverLocation(CGPointMake(10, 50));
        model.clearHover();
        // The count is checked before the sleep, since clearHover() must cancel at once; the sleep
        // then shows that nothing arrives late.
        EXPECT_EQ(model.pendingHoverConfirmationCount(), 0u);
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_FALSE(model.hoveredWindowID());
    });
}

TEST(WorkspaceWindowPreviewInteractionViewModel, RefreshReadsThePointerThroughTheCanvas) {
    ThreeGroups fixture;
    auto& model = *fixture.model;
    model.enterOverview();
    fixture.reportTargets();
    // The reader below captures this by reference, so resetting it later changes what the next
    // refresh sees.
    std::optional<CGPoint> pointer = CGPointMake(10, 50);
    model.setCanvasPointerReader([&] { return pointer; });
    model.refreshCanvasHoverLocation();
    EXPECT_EQ(model.hoveredWindowID(), fixture.a.uuid);
    // Hidden canvas or a window not visible: no position, and the canvas hover goes.
    pointer.reset();
    model.refreshCanvasHoverLocation();
    EXPECT_FALSE(model.canvasHoverLocation());
    // In overview the hover goes at once, without the 0.05 s it lingers in layout mode.
    EXPECT_FALSE(model.hoveredWindowID());
    EXPECT_FALSE(model.hoverSource());
}

} // namespace WorkspaceWindowPreviewInteractionViewModelTests
