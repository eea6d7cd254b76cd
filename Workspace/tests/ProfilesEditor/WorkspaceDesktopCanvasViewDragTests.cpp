#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <QGraphicsOpacityEffect>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace WorkspaceDesktopCanvasViewDragTests {

using namespace ProfilesEditorViewTesting;
using Canvas = Workspace::WorkspaceDesktopCanvasView;
using Row = Workspace::WorkspaceDesktopCanvasDisplayView;
using Foundation::UUID;
using Phase = WorkspaceCanvasDrag::Phase;
using WorkspaceDesktopCanvasView = CanvasOnAMac;

TEST_F(WorkspaceDesktopCanvasView, DraggingOntoADesktopAndIntoThePool) {
    auto canvas = makeCanvas();
    struct Case {
        const char* name;
        std::function<QPointF()> target;
        std::function<void()> expect;
    };
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // Onto an empty desktop: phases, the marked card, one write, and the preview settles.
        auto* tile = tileOn(*canvas, first);
        const QPointF start(tile->width() / 2.0, tile->height() / 2.0);
        const QPointF target = cardCentre(*canvas, second);
        drag(*tile, *canvas, start, {centreIn(*tile, *canvas) + QPointF(5, 0), target}, false);
        const auto& dragging = canvas->dragController()->drag();
        EXPECT_TRUE(dragging);
        if (dragging) {
            EXPECT_EQ(dragging->phase(), Phase::dragging);
            EXPECT_EQ(dragging->target(), WorkspaceCanvasDropTarget::desktop(second.id));
        }
        EXPECT_TRUE(canvas->row("DISPLAY-A")->cell(second.id)->showsRing());
        EXPECT_TRUE(canvas->dragPreview());
        EXPECT_TRUE(tileOn(*canvas, first)->isHiddenForDrag());
        sendMouse(*tile, QEvent::MouseButtonRelease, tile->mapFrom(canvas.get(), target));
        EXPECT_EQ(layoutOn(second), mail.id);
        EXPECT_EQ(layoutOn(first), std::nullopt);
        settleViews();
        EXPECT_EQ(canvas->dragController()->drag() ? canvas->dragController()->drag()->phase() : Phase::dragging,
                  Phase::settling);
        co_await Concurrency::sleep(Concurrency::seconds(Canvas::settleDuration + 0.05));
        settleViews();
        EXPECT_FALSE(canvas->dragController()->drag());
        EXPECT_FALSE(canvas->dragPreview());
        EXPECT_FALSE(canvas->row("DISPLAY-A")->cell(second.id)->showsRing());

        // Onto the pool, before the chat layout: unassigned, placed before it.
        tile = tileOn(*canvas, second);
        auto* chatTile = canvas->pool()->tile(chat.id);
        const QPointF beforeChat = chatTile->mapTo(canvas.get(), QPointF(2, chatTile->height() / 2.0));
        drag(*tile, *canvas, QPointF(tile->width() / 2.0, tile->height() / 2.0),
             {centreIn(*tile, *canvas) + QPointF(5, 0), beforeChat}, false);
        EXPECT_TRUE(canvas->pool()->isPoolTargeted());
        EXPECT_TRUE(canvas->pool()->showsLeadingMarker(chat.id));
        sendMouse(*tile, QEvent::MouseButtonRelease, tile->mapFrom(canvas.get(), beforeChat));
        EXPECT_EQ(poolOrder(), (std::vector<UUID>{notes.id, mail.id, chat.id}));
        settleViews();
        co_await Concurrency::sleep(Concurrency::seconds(Canvas::settleDuration + 0.05));
        settleViews();
        EXPECT_FALSE(canvas->dragController()->drag());
    });
}

TEST_F(WorkspaceDesktopCanvasView, DragsEndWhenTheCanvasTurnsReadOnlyOrTheLayoutGoes) {
    auto canvas = makeCanvas();
    auto startDrag = [&] {
        auto* tile = canvas->pool()->tile(notes.id);
        drag(*tile, *canvas, QPointF(tile->width() / 2.0, tile->height() / 2.0),
             {centreIn(*tile, *canvas) + QPointF(8, 8)}, false);
        return tile;
    };
    startDrag();
    ASSERT_TRUE(canvas->dragController()->drag());
    canvas->setFields(canvasFields(false));
    settleViews();
    EXPECT_FALSE(canvas->dragController()->drag());
    EXPECT_FALSE(canvas->dragPreview());

    canvas->setFields(canvasFields(true));
    settleViews();
    startDrag();
    ASSERT_TRUE(canvas->dragController()->drag());
    // Another layout going leaves the drag; the dragged one going ends it.
    std::erase_if(edited->bindings, [&](const WorkspaceBinding& binding) { return binding.id == chat.id; });
    canvas->reload();
    EXPECT_TRUE(canvas->dragController()->drag());
    std::erase_if(edited->bindings, [&](const WorkspaceBinding& binding) { return binding.id == notes.id; });
    canvas->reload();
    EXPECT_FALSE(canvas->dragController()->drag());
    settleViews();
}

// Released over the gap between two cards or over a desktop of the other kind: no zone is marked, nothing is
// written, and the preview springs back onto the tile it came from.
TEST_F(WorkspaceDesktopCanvasView, DropsOverAGapOrAWrongKindChangeNothing) {
    int writes = 0;
    auto fields = canvasFields();
    auto stored = fields.profile;
    fields.profile = SwiftUI::Binding<WorkspaceProfile>([stored] { return stored.get(); },
                                                        [stored, &writes](WorkspaceProfile profile) {
                                                            ++writes;
                                                            stored.set(std::move(profile));
                                                        });
    auto canvas = std::make_unique<Canvas>(std::move(fields));
    canvas->resize(760, 720);
    canvas->show();
    settleViews();

    auto frames = canvas->currentFrames();
    const CGRect firstZone = frames.at(WorkspaceCanvasFrameID::desktop(first.id));
    const CGRect secondZone = frames.at(WorkspaceCanvasFrameID::desktop(second.id));
    ASSERT_LT(CGRectGetMaxX(firstZone), CGRectGetMinX(secondZone)) << "the cards stand apart";
    const QPointF gap((CGRectGetMaxX(firstZone) + CGRectGetMinX(secondZone)) / 2, CGRectGetMidY(firstZone));
    ASSERT_TRUE(CGRectContainsPoint(frames.at(WorkspaceCanvasFrameID::display("DISPLAY-A")), CGPointMake(gap.x(), gap.y())))
        << "the gap lies within the row";

    struct Case {
        const char* name;
        QPointF point;
    };
    const Case cases[] = {{"the gap between two desktops", gap},
                          {"a full-screen desktop for a windowed layout", cardCentre(*canvas, fullScreen)}};
    const auto before = *edited;
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        for (const auto& c : cases) {
            auto* tile = tileOn(*canvas, first);
            const QPointF start(tile->width() / 2.0, tile->height() / 2.0);
            const CGRect sourceFrame = canvas->currentFrames().at(WorkspaceCanvasFrameID::layout(mail.id));
            drag(*tile, *canvas, start, {centreIn(*tile, *canvas) + QPointF(5, 0), c.point}, false);
            const auto dragging = canvas->dragController()->drag();
            if (!dragging) {
                ADD_FAILURE() << "no drag: " << c.name;
                co_return;
            }
            EXPECT_EQ(dragging->phase(), Phase::dragging) << c.name;
            EXPECT_EQ(dragging->target(), std::nullopt) << c.name;
            for (const auto& desktop : {first, second, fullScreen}) {
                EXPECT_FALSE(canvas->row("DISPLAY-A")->cell(desktop.id)->showsRing()) << c.name;
            }
            EXPECT_FALSE(canvas->pool()->isPoolTargeted()) << c.name;

            sendMouse(*tile, QEvent::MouseButtonRelease, tile->mapFrom(canvas.get(), c.point));
            // Nothing changed, so the preview heads back at once, onto the tile's own place.
            EXPECT_EQ(dragging->phase(), Phase::settling) << c.name;
            EXPECT_TRUE(CGRectEqualToRect(dragging->frame(), sourceFrame)) << c.name;
            EXPECT_EQ(writes, 0) << c.name;
            EXPECT_EQ(*edited, before) << c.name;
            settleViews();
            co_await Concurrency::sleep(Concurrency::seconds(Canvas::settleDuration + 0.05));
            settleViews();
            EXPECT_FALSE(canvas->dragController()->drag()) << c.name;
            EXPECT_FALSE(canvas->dragPreview()) << c.name;
            EXPECT_FALSE(tileOn(*canvas, first)->isHiddenForDrag()) << c.name;
        }
    });
}

// How far one rectangle's origin lies from another's.
double originDistance(CGRect a, CGRect b) { return std::hypot(a.origin.x - b.origin.x, a.origin.y - b.origin.y); }
double pointDistance(QPoint a, QPoint b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The released preview springs from where it was let go onto its tile, and the layouts a drop moves go to their new
// places on the same spring: a tile new to its place fades in, tiles that change place in the pool glide there.
TEST_F(WorkspaceDesktopCanvasView, TheDropAndTheSettleRunOnTheDropSpring) {
    auto canvas = makeCanvas();
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // The notes layout from the pool onto the first desktop, which holds mail: mail goes to the pool.
        auto* tile = canvas->pool()->tile(notes.id);
        const QPointF target = cardCentre(*canvas, first);
        drag(*tile, *canvas, QPointF(tile->width() / 2.0, tile->height() / 2.0),
             {centreIn(*tile, *canvas) + QPointF(5, 0), target}, false);
        const CGRect released = canvas->dragPreviewFrame();
        sendMouse(*tile, QEvent::MouseButtonRelease, tile->mapFrom(canvas.get(), target));
        settleViews();
        const auto settling = canvas->dragController()->drag();
        if (!settling || settling->phase() != Phase::settling) {
            ADD_FAILURE() << "the preview settles";
            co_return;
        }
        EXPECT_EQ(layoutOn(first), notes.id);
        const CGRect onTile = settling->frame();
        EXPECT_GT(originDistance(released, onTile), 20);
        // It starts where it was let go and is part way there after 60 ms.
        EXPECT_TRUE(CGRectEqualToRect(canvas->dragPreviewFrame(), released));
        auto* mailTile = canvas->pool()->tile(mail.id);
        EXPECT_TRUE(mailTile);
        co_await Concurrency::sleep(Concurrency::seconds(0.06));
        settleViews();
        const double left = originDistance(canvas->dragPreviewFrame(), onTile);
        EXPECT_GT(left, 1);
        EXPECT_LT(left, originDistance(released, onTile) * 0.8);
        EXPECT_TRUE(canvas->dragPreview());
        // Mail, new in the pool, fades in on the spring.
        auto* fading = mailTile ? qobject_cast<QGraphicsOpacityEffect*>(mailTile->graphicsEffect()) : nullptr;
        EXPECT_TRUE(fading);
        if (fading) {
            EXPECT_GT(fading->opacity(), 0.05);
            EXPECT_LT(fading->opacity(), 0.95);
        }
        co_await Concurrency::sleep(Concurrency::seconds(Canvas::settleDuration));
        settleViews();
        EXPECT_FALSE(canvas->dragController()->drag());
        EXPECT_FALSE(canvas->dragPreview());
        CO_ASSERT_TRUE(canvas->pool()->tile(mail.id));
        EXPECT_FALSE(canvas->pool()->tile(mail.id)->graphicsEffect()) << "drawn plainly once faded in";

        // Notes back into the pool before mail: mail and chat make room, gliding to their new places.
        tile = tileOn(*canvas, first);
        auto* mailInPool = canvas->pool()->tile(mail.id);
        auto* chatInPool = canvas->pool()->tile(chat.id);
        CO_ASSERT_TRUE(mailInPool && chatInPool);
        const QPoint mailBefore = mailInPool->pos();
        const QPoint chatBefore = chatInPool->pos();
        const QPointF beforeMail = mailInPool->mapTo(canvas.get(), QPointF(2, mailInPool->height() / 2.0));
        drag(*tile, *canvas, QPointF(tile->width() / 2.0, tile->height() / 2.0),
             {centreIn(*tile, *canvas) + QPointF(5, 0), beforeMail}, false);
        sendMouse(*tile, QEvent::MouseButtonRelease, tile->mapFrom(canvas.get(), beforeMail));
        settleViews();
        EXPECT_EQ(poolOrder(), (std::vector<UUID>{notes.id, mail.id, chat.id}));
        co_await Concurrency::sleep(Concurrency::seconds(0.06));
        const QPoint mailPartWay = canvas->pool()->tile(mail.id)->pos();
        const QPoint chatPartWay = canvas->pool()->tile(chat.id)->pos();
        co_await Concurrency::sleep(Concurrency::seconds(Canvas::settleDuration));
        settleViews();
        EXPECT_EQ(canvas->pool()->tile(mail.id), mailInPool) << "the same tile, moved";
        const QPoint mailAfter = canvas->pool()->tile(mail.id)->pos();
        const QPoint chatAfter = canvas->pool()->tile(chat.id)->pos();
        EXPECT_GT(pointDistance(mailBefore, mailAfter), 20);
        for (const auto& [before, partWay, after] :
             {std::tuple{mailBefore, mailPartWay, mailAfter}, std::tuple{chatBefore, chatPartWay, chatAfter}}) {
            EXPECT_GT(pointDistance(partWay, before), 1);
            EXPECT_GT(pointDistance(partWay, after), 1);
            EXPECT_LT(pointDistance(partWay, after), pointDistance(before, after));
        }
        EXPECT_FALSE(canvas->dragController()->drag());
    });
}

} // namespace WorkspaceDesktopCanvasViewDragTests
