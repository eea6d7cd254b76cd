#include "Workspace/ProfilesEditor/WorkspaceCanvasDragController.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

namespace WorkspaceCanvasDragTests {

using namespace Workspace;
using namespace WorkspaceTesting;
using Foundation::UUID;

// Five pool tiles, each 100 × 60: A, B, C on the first row (midY 30), D, E on the second (midY 100).
struct PoolRows {
    UUID a, b, c, d, e;
    std::vector<std::pair<UUID, CGRect>> tiles() const {
        return {{a, CGRectMake(0, 0, 100, 60)},
                {b, CGRectMake(110, 0, 100, 60)},
                {c, CGRectMake(220, 0, 100, 60)},
                {d, CGRectMake(0, 70, 100, 60)},
                {e, CGRectMake(110, 70, 100, 60)}};
    }
};

TEST(WorkspaceCanvasGeometry, PoolInsertionFollowsRowsAndCentres) {
    PoolRows pool;
    struct Case {
        const char* name;
        CGPoint point;
        std::optional<UUID> excluding;
        std::optional<UUID> expected;
    };
    const Case cases[] = {
        {"before the first tile", CGPointMake(10, 30), std::nullopt, pool.a},
        {"between B and C", CGPointMake(200, 30), std::nullopt, pool.c},
        {"right of C goes to the next row", CGPointMake(300, 30), std::nullopt, pool.d},
        {"right of E is the end", CGPointMake(200, 100), std::nullopt, std::nullopt},
        {"exactly on B's centre goes after B", CGPointMake(160, 30), std::nullopt, pool.c},
        {"the dragged tile is never the answer", CGPointMake(200, 30), pool.c, pool.d},
        {"the dragged tile still fixes the row", CGPointMake(10, 100), pool.d, pool.e},
        {"nearest row from below the pool", CGPointMake(60, 500), std::nullopt, pool.e},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceCanvasGeometry::poolInsertionID(pool.tiles(), c.excluding, c.point), c.expected) << c.name;
    }
    EXPECT_EQ(WorkspaceCanvasGeometry::poolInsertionID({}, std::nullopt, CGPointMake(0, 0)), std::nullopt);
}

TEST(WorkspaceCanvasGeometry, TilesWithinOnePointShareARow) {
    UUID first, second, third;
    // midY 30, 31 (one point lower: the same row) and 32 (more than a point lower: a later row).
    std::vector<std::pair<UUID, CGRect>> tiles = {{first, CGRectMake(0, 0, 100, 60)},
                                                  {second, CGRectMake(110, 1, 100, 60)},
                                                  {third, CGRectMake(0, 2, 100, 60)}};
    EXPECT_EQ(WorkspaceCanvasGeometry::poolInsertionID(tiles, std::nullopt, CGPointMake(170, 30)), third);
    EXPECT_EQ(WorkspaceCanvasGeometry::poolInsertionID(tiles, std::nullopt, CGPointMake(100, 30)), second);
    // Equal distance to two rows: the earlier tile's row is the reference.
    std::vector<std::pair<UUID, CGRect>> twoRows = {{first, CGRectMake(0, 0, 100, 20)},
                                                    {second, CGRectMake(0, 40, 100, 20)}};
    EXPECT_EQ(WorkspaceCanvasGeometry::poolInsertionID(twoRows, std::nullopt, CGPointMake(80, 30)), second);
}

// Two displays: the first with a regular and a full-screen desktop whose cards overlap, the second with one
// regular desktop; the pool lies over part of the second row.
struct CanvasFixture {
    TargetDisplay left{display("LEFT"), {}};
    TargetDisplay right{display("RIGHT"), {}};
    TargetDesktop leftRegular, leftFull, rightRegular;
    WorkspaceCanvasGeometry geometry;
    UUID poolA, poolB;

    CanvasFixture() {
        leftRegular = TargetDesktop{UUID(), left.display, false};
        leftFull = TargetDesktop{UUID(), left.display, true};
        rightRegular = TargetDesktop{UUID(), right.display, false};
        left.desktops = {leftRegular, leftFull};
        right.desktops = {rightRegular};
        geometry.frames = {
            {WorkspaceCanvasFrameID::display("LEFT"), CGRectMake(0, 0, 400, 100)},
            {WorkspaceCanvasFrameID::desktop(leftRegular.id), CGRectMake(0, 0, 200, 100)},
            {WorkspaceCanvasFrameID::desktop(leftFull.id), CGRectMake(100, 0, 200, 100)},
            {WorkspaceCanvasFrameID::display("RIGHT"), CGRectMake(0, 100, 400, 100)},
            {WorkspaceCanvasFrameID::desktop(rightRegular.id), CGRectMake(0, 100, 300, 100)},
            {WorkspaceCanvasFrameID::pool(), CGRectMake(0, 150, 400, 100)},
            {WorkspaceCanvasFrameID::layout(poolA), CGRectMake(0, 160, 100, 60)},
            {WorkspaceCanvasFrameID::layout(poolB), CGRectMake(110, 160, 100, 60)},
        };
    }
    std::vector<TargetDisplay> displays() const { return {left, right}; }
    WorkspaceCanvasDrag drag(bool fullScreen, std::optional<UUID> dragged = std::nullopt) const {
        return WorkspaceCanvasDrag(dragged.value_or(UUID()), CGRectMake(0, 0, 10, 10), {poolA, poolB}, fullScreen,
                                   true);
    }
};

TEST(WorkspaceCanvasGeometry, DropTargetsByZoneAndKind) {
    CanvasFixture canvas;
    auto windowed = canvas.drag(false);
    auto fullScreen = canvas.drag(true);
    auto desktop = [](const TargetDesktop& target) { return WorkspaceCanvasDropTarget::desktop(target.id); };
    struct Case {
        const char* name;
        CGPoint point;
        const WorkspaceCanvasDrag* drag;
        std::optional<WorkspaceCanvasDropTarget> expected;
    };
    const Case cases[] = {
        {"overlap: the first desktop in order", CGPointMake(150, 50), &windowed, desktop(canvas.leftRegular)},
        {"a full-screen layout skips regular desktops", CGPointMake(150, 50), &fullScreen, desktop(canvas.leftFull)},
        {"wrong kind only: no target", CGPointMake(50, 50), &fullScreen, std::nullopt},
        {"the gap between cards", CGPointMake(350, 120), &windowed, std::nullopt},
        {"no drag: any kind", CGPointMake(250, 50), nullptr, desktop(canvas.leftFull)},
        {"pool wins over a row under it", CGPointMake(50, 160), &windowed,
         WorkspaceCanvasDropTarget::pool(canvas.poolB)},
        {"pool without a drag: the end", CGPointMake(50, 160), nullptr, WorkspaceCanvasDropTarget::pool(std::nullopt)},
        {"outside everything", CGPointMake(900, 900), &windowed, std::nullopt},
        // The maximum edges belong to the next zone: x 200 is outside the regular card.
        {"max edge is outside", CGPointMake(300, 99), &windowed, std::nullopt},
        {"min edge is inside", CGPointMake(0, 100), &windowed, desktop(canvas.rightRegular)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canvas.geometry.dropTarget(c.point, canvas.displays(), c.drag), c.expected) << c.name;
    }
}

TEST(WorkspaceCanvasGeometry, PoolTargetSkipsTheDraggedTileAndUnreportedTiles) {
    CanvasFixture canvas;
    auto draggingA = canvas.drag(false, canvas.poolA);
    // Left of A's centre, but A is the dragged tile: B is next.
    EXPECT_EQ(canvas.geometry.dropTarget(CGPointMake(10, 190), canvas.displays(), &draggingA),
              WorkspaceCanvasDropTarget::pool(canvas.poolB));
    canvas.geometry.frames.erase(WorkspaceCanvasFrameID::layout(canvas.poolB));
    EXPECT_EQ(canvas.geometry.dropTarget(CGPointMake(10, 190), canvas.displays(), &draggingA),
              WorkspaceCanvasDropTarget::pool(std::nullopt));
}

TEST(WorkspaceCanvasGeometry, DragNotifiesOnlyRealChanges) {
    WorkspaceCanvasDrag drag(UUID(), CGRectMake(0, 0, 10, 10), {}, false, true);
    int changes = 0;
    auto track = [&] {
        Observation::withObservationTracking(
            [&] {
                (void)drag.frame();
                (void)drag.target();
                (void)drag.phase();
            },
            [&] { ++changes; });
    };
    track();
    drag.setFrame(CGRectMake(0, 0, 10, 10));
    drag.setTarget(std::nullopt);
    drag.setPhase(WorkspaceCanvasDrag::Phase::dragging);
    EXPECT_EQ(changes, 0);
    drag.setTarget(WorkspaceCanvasDropTarget::pool(std::nullopt));
    EXPECT_EQ(changes, 1);
    track();
    drag.setTarget(WorkspaceCanvasDropTarget::pool(std::nullopt));
    EXPECT_EQ(changes, 1);
}

using Phase = WorkspaceCanvasDrag::Phase;

// One display with two regular desktops side by side, each holding a layout, and a pool under them holding a
// third layout; every zone has reported its frame.
struct Canvas {
    WorkspaceProfile profile = emptyProfile();
    std::shared_ptr<WorkspaceProfile> storage;
    int writes = 0;
    TargetDesktop left, right;
    UUID onLeft, onRight, pooled;
    std::shared_ptr<WorkspaceCanvasDragController> controller;

    Canvas() {
        auto screen = display("DISPLAY-A");
        left = *profile.addDesktop(screen);
        right = *profile.addDesktop(screen);
        profile.bindings = {layout(screen, {window("com.example.editor")}), layout(screen, {window("com.example.mail")}),
                            layout(screen, {window("com.example.notes")})};
        onLeft = profile.bindings[0].id;
        onRight = profile.bindings[1].id;
        pooled = profile.bindings[2].id;
        profile.assign(onLeft, left.id);
        profile.assign(onRight, right.id);
        storage = std::make_shared<WorkspaceProfile>(profile);
        controller = WorkspaceCanvasDragController::make(
            SwiftUI::Binding<WorkspaceProfile>([this] { return *storage; },
                                               [this](WorkspaceProfile edited) {
                                                   ++writes;
                                                   *storage = std::move(edited);
                                               }),
            "canvas");
        controller->handleFramesChange(frames());
    }
    WorkspaceCanvasFrames frames() const {
        return {{WorkspaceCanvasFrameID::display("DISPLAY-A"), CGRectMake(0, 0, 400, 100)},
                {WorkspaceCanvasFrameID::desktop(left.id), CGRectMake(0, 0, 190, 100)},
                {WorkspaceCanvasFrameID::desktop(right.id), CGRectMake(210, 0, 190, 100)},
                {WorkspaceCanvasFrameID::layout(onLeft), CGRectMake(10, 10, 80, 60)},
                {WorkspaceCanvasFrameID::layout(onRight), CGRectMake(220, 10, 80, 60)},
                {WorkspaceCanvasFrameID::pool(), CGRectMake(0, 120, 400, 100)},
                {WorkspaceCanvasFrameID::layout(pooled), CGRectMake(10, 130, 80, 60)}};
    }
    // Drags the tile from its centre to `to` and releases it there.
    void dragAndDrop(const UUID& id, bool onDesktop, CGPoint from, CGPoint to) {
        auto context = controller->makeDragContext();
        context.changed(id, onDesktop, {from, CGSizeMake(0, 0)});
        WorkspaceCanvasDragValue value{to, CGSizeMake(to.x - from.x, to.y - from.y)};
        context.changed(id, onDesktop, value);
        context.ended(value);
        context.ended(std::nullopt);
    }
};

TEST(WorkspaceCanvasDragController, DropOntoAnOccupiedDesktopSwapsAndSettles) {
    Canvas canvas;
    auto context = canvas.controller->makeDragContext();
    context.changed(canvas.onLeft, true, {CGPointMake(50, 40), CGSizeMake(0, 0)});
    auto drag = canvas.controller->drag();
    ASSERT_TRUE(drag);
    context.changed(canvas.onLeft, true, {CGPointMake(250, 40), CGSizeMake(200, 0)});
    EXPECT_EQ(drag->target(), WorkspaceCanvasDropTarget::desktop(canvas.right.id));
    EXPECT_TRUE(CGRectEqualToRect(drag->frame(), CGRectMake(210, 10, 80, 60)));
    EXPECT_EQ(canvas.controller->makeDragContext().target, drag->target());

    // Another tile's gesture during the drag changes nothing.
    context.changed(canvas.pooled, false, {CGPointMake(0, 0), CGSizeMake(5, 5)});
    EXPECT_EQ(canvas.controller->drag(), drag);

    context.ended(WorkspaceCanvasDragValue{CGPointMake(250, 40), CGSizeMake(200, 0)});
    context.ended(std::nullopt);
    EXPECT_EQ(canvas.writes, 1);
    EXPECT_EQ(canvas.storage->targetDesktop(canvas.onLeft)->id, canvas.right.id);
    EXPECT_EQ(canvas.storage->targetDesktop(canvas.onRight)->id, canvas.left.id);
    EXPECT_EQ(drag->phase(), Phase::awaitingLayout) << "waits for the tiles' new frames";
    EXPECT_FALSE(canvas.controller->makeDragContext().target) << "no target marked once released";

    auto moved = canvas.frames();
    moved[WorkspaceCanvasFrameID::layout(canvas.onLeft)] = CGRectMake(220, 10, 80, 60);
    canvas.controller->handleFramesChange(moved);
    EXPECT_EQ(drag->phase(), Phase::settling);
    EXPECT_TRUE(CGRectEqualToRect(drag->frame(), CGRectMake(220, 10, 80, 60)));
    canvas.controller->finishSettling(drag);
    EXPECT_FALSE(canvas.controller->drag());
}

TEST(WorkspaceCanvasDragController, DropsThatChangeNothingSettleAtOnce) {
    struct Case {
        const char* name;
        bool fromPool;
        CGPoint to;
    };
    for (const auto& c : {Case{"onto its own desktop", false, CGPointMake(50, 40)},
                          Case{"over the gap between desktops", false, CGPointMake(200, 40)},
                          Case{"back to its own place in the pool", true, CGPointMake(95, 160)}}) {
        Canvas canvas;
        auto id = c.fromPool ? canvas.pooled : canvas.onLeft;
        CGPoint from = c.fromPool ? CGPointMake(50, 160) : CGPointMake(50, 40);
        canvas.dragAndDrop(id, !c.fromPool, from, c.to);
        EXPECT_EQ(*canvas.storage, canvas.profile) << c.name;
        ASSERT_TRUE(canvas.controller->drag()) << c.name;
        EXPECT_EQ(canvas.controller->drag()->phase(), Phase::settling) << c.name;
    }
}

TEST(WorkspaceCanvasDragController, PoolDropsAndDesktopDropsFromThePool) {
    Canvas canvas;
    // A desktop layout dropped at the end of the pool becomes the last layout.
    canvas.dragAndDrop(canvas.onLeft, true, CGPointMake(50, 40), CGPointMake(300, 160));
    EXPECT_FALSE(canvas.storage->targetDesktop(canvas.onLeft));
    EXPECT_EQ(canvas.storage->bindings.back().id, canvas.onLeft);

    Canvas fromPool;
    fromPool.dragAndDrop(fromPool.pooled, false, CGPointMake(50, 160), CGPointMake(250, 40));
    EXPECT_EQ(fromPool.storage->targetDesktop(fromPool.pooled)->id, fromPool.right.id);
    EXPECT_FALSE(fromPool.storage->targetDesktop(fromPool.onRight)) << "the occupant goes to the pool";
}

TEST(WorkspaceCanvasDragController, DragsThatDoNotStartAndResets) {
    Canvas unreported;
    auto frames = unreported.frames();
    frames.erase(WorkspaceCanvasFrameID::layout(unreported.onLeft));
    unreported.controller->handleFramesChange(frames);
    unreported.controller->makeDragContext().changed(unreported.onLeft, true, {CGPointMake(50, 40), CGSizeMake(0, 0)});
    EXPECT_FALSE(unreported.controller->drag()) << "a tile without a frame";

    struct Case {
        const char* name;
        std::function<void(Canvas&)> reset;
    };
    const Case cases[] = {
        {"made read-only", [](Canvas& canvas) { canvas.controller->setEditable(false); }},
        {"the canvas goes away", [](Canvas& canvas) { canvas.controller->canvasDidDisappear(); }},
        {"the dragged layout is deleted",
         [](Canvas& canvas) {
             canvas.storage->bindings.erase(canvas.storage->bindings.begin());
             canvas.controller->profileBindingsDidChange();
         }},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.controller->makeDragContext().changed(canvas.onLeft, true, {CGPointMake(50, 40), CGSizeMake(0, 0)});
        ASSERT_TRUE(canvas.controller->drag()) << c.name;
        c.reset(canvas);
        EXPECT_FALSE(canvas.controller->drag()) << c.name;
    }

    Canvas readOnly;
    readOnly.controller->setEditable(false);
    readOnly.dragAndDrop(readOnly.onLeft, true, CGPointMake(50, 40), CGPointMake(250, 40));
    EXPECT_FALSE(readOnly.controller->drag());
    EXPECT_EQ(readOnly.writes, 0);
}

} // namespace WorkspaceCanvasDragTests
