#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"

#include <QGraphicsOpacityEffect>
#include <QToolButton>

#include <gtest/gtest.h>

namespace WorkspaceDesktopCanvasViewTests {

using namespace ProfilesEditorViewTesting;
using Canvas = Workspace::WorkspaceDesktopCanvasView;
using Row = Workspace::WorkspaceDesktopCanvasDisplayView;
using Foundation::UUID;
using Phase = WorkspaceCanvasDrag::Phase;

using WorkspaceDesktopCanvasView = CanvasOnAMac;

TEST(WorkspaceDesktopCanvasViewOrder, ConnectedDisplaysFirstInTheirOrder) {
    WorkspaceProfile profile;
    profile.displays = {targetDisplay("C"), targetDisplay("A"), targetDisplay("B"), targetDisplay("D")};
    struct Case {
        const char* name;
        std::vector<std::string> available;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing connected: by identifier", {}, {"A", "B", "C", "D"}},
        {"connected in the given order, the rest by identifier", {"D", "B"}, {"D", "B", "A", "C"}},
        {"a display listed twice keeps its first place", {"C", "A", "C"}, {"C", "A", "B", "D"}},
    };
    for (const auto& c : cases) {
        std::vector<WorkspaceDisplaySnapshot> available;
        for (const auto& identifier : c.available) {
            available.push_back(display(identifier));
        }
        std::vector<std::string> order;
        for (const auto& display : Canvas::sortedDisplays(profile, available)) {
            order.push_back(display.display.displayIdentifier);
        }
        EXPECT_EQ(order, c.expected) << c.name;
    }
    // The first of two layouts with one id keeps the entry, as does the first relationship naming a desktop.
    const UUID shared;
    const UUID desktop;
    profile.bindings = {WorkspaceBinding(shared, display("A"), {window("first")}, std::nullopt),
                        WorkspaceBinding(shared, display("A"), {window("second")}, std::nullopt)};
    profile.bindingRelationships = {{shared, desktop}, {UUID(), desktop}};
    EXPECT_EQ(Canvas::bindingsByID(profile).at(shared).binding.windows[0].appInfo.bundleIdentifier, "first");
    EXPECT_EQ(Canvas::bindingsByID(profile).at(shared).number, 1);
    EXPECT_EQ(Canvas::bindingIDsByDesktop(profile).at(desktop), shared);
}

TEST_F(WorkspaceDesktopCanvasView, RowsPoolAndReadOnly) {
    auto canvas = makeCanvas();
    ASSERT_EQ(canvas->rows().size(), 2u);
    EXPECT_EQ(canvas->rows()[0]->fields().display.displayIdentifier, "DISPLAY-A");
    EXPECT_TRUE(canvas->rows()[0]->fields().isConnected);
    EXPECT_FALSE(canvas->rows()[1]->fields().isConnected);
    ASSERT_TRUE(canvas->pool());
    EXPECT_EQ(canvas->pool()->poolEntries().size(), 2u);
    EXPECT_TRUE(canvas->rows()[0]->fields().dragContext);

    // Read-only: no pool, no drag context, so tiles neither drag nor open menus.
    canvas->setFields(canvasFields(false));
    settleViews();
    EXPECT_FALSE(canvas->pool());
    EXPECT_FALSE(canvas->rows()[0]->fields().dragContext);
    EXPECT_FALSE(canvas->rows()[0]->cell(first.id)->contextMenu());
    EXPECT_FALSE(canvas->rows()[0]->cell(first.id)->fields().desktopID);

    // A click on a tile asks for its preview.
    canvas->setFields(canvasFields(true));
    settleViews();
    auto* tile = tileOn(*canvas, first);
    click(*tile, QPointF(tile->width() / 2.0, tile->height() / 2.0));
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0], mail.id);
}

TEST_F(WorkspaceDesktopCanvasView, RowsGlideAndFadeOnTheSpringWhenTheDisplaysChange) {
    auto canvas = makeCanvas();
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // Laid out in full first (the rows' own layouts too), as a glide does.
        canvas->currentFrames();
        auto* lower = canvas->row("DISPLAY-B");
        const int startY = lower->y();
        const int poolStartY = canvas->pool()->y();
        // Not connected and named before DISPLAY-B: its row comes between the two.
        edited->addDesktop(display("DISPLAY-AB"));
        canvas->reload();
        auto* added = canvas->row("DISPLAY-AB");
        if (!added) {
            ADD_FAILURE() << "no row for the new display";
            co_return;
        }
        const int endY = added->geometry().bottom() + 1 + 16;
        EXPECT_EQ(lower->y(), startY) << "it starts where it stood";
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(added->graphicsEffect());
        EXPECT_TRUE(fade && fade->opacity() < 0.01) << "the new row fades in";

        const double at = 0.05;
        co_await Concurrency::sleep(Concurrency::seconds(at));
        // Where the spring has it, give or take a frame of the animation clock.
        const auto shownAt = [&](double seconds) {
            return startY + (endY - startY) * Canvas::displaysSpringProgress(std::max(seconds, 0.0));
        };
        EXPECT_GE(lower->y(), qFloor(shownAt(at - 2 * CAAnimationDriver::frameInterval)) - 1);
        EXPECT_LE(lower->y(), qCeil(shownAt(at + CAAnimationDriver::frameInterval)) + 1);
        EXPECT_LT(lower->y(), endY);
        fade = qobject_cast<QGraphicsOpacityEffect*>(added->graphicsEffect());
        EXPECT_TRUE(fade && fade->opacity() > 0.2 && fade->opacity() < 1);

        co_await Concurrency::sleep(Concurrency::seconds(Canvas::displaysSpringDuration()));
        EXPECT_EQ(lower->y(), endY);
        EXPECT_FALSE(added->graphicsEffect()) << "drawn plainly once faded in";

        // The display goes again: its row fades out where it stands, out of the rows and the drop zones, while
        // the rows below glide back; then it is gone.
        const int addedY = added->y();
        QPointer<Row> leaving(added);
        std::erase_if(edited->displays, [](const TargetDisplay& shown) { return shown.display.displayIdentifier == "DISPLAY-AB"; });
        canvas->reload();
        EXPECT_EQ(canvas->row("DISPLAY-AB"), nullptr);
        EXPECT_EQ(canvas->rows().size(), 2u);
        EXPECT_FALSE(canvas->currentFrames().contains(WorkspaceCanvasFrameID::display("DISPLAY-AB")));
        EXPECT_EQ(lower->y(), endY) << "it starts where it stood";
        co_await Concurrency::sleep(Concurrency::seconds(at));
        EXPECT_GT(lower->y(), startY);
        EXPECT_LT(lower->y(), endY);
        if (!leaving) {
            ADD_FAILURE() << "the leaving row went at once";
            co_return;
        }
        EXPECT_EQ(leaving->y(), addedY) << "it fades where it stood";
        EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
        fade = qobject_cast<QGraphicsOpacityEffect*>(leaving->graphicsEffect());
        EXPECT_TRUE(fade && fade->opacity() > 0 && fade->opacity() < 0.8);

        co_await Concurrency::sleep(Concurrency::seconds(Canvas::displaysSpringDuration() + 0.05));
        EXPECT_EQ(lower->y(), startY);
        EXPECT_EQ(canvas->pool()->y(), poolStartY);
        EXPECT_TRUE(leaving.isNull()) << "gone once faded out";
    });
}

TEST_F(WorkspaceDesktopCanvasView, AChangeDuringAFadeOutEndsTheLeavingRowAtOnce) {
    auto canvas = makeCanvas();
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        QPointer<Row> leaving(canvas->row("DISPLAY-B"));
        std::erase_if(edited->displays, [](const TargetDisplay& shown) { return shown.display.displayIdentifier == "DISPLAY-B"; });
        canvas->reload();
        co_await Concurrency::sleep(Concurrency::seconds(0.05));
        EXPECT_FALSE(leaving.isNull()) << "fading out";
        edited->addDesktop(display("DISPLAY-C"));
        canvas->reload();
        EXPECT_TRUE(leaving.isNull());
        EXPECT_NE(canvas->row("DISPLAY-C"), nullptr);
        // And the canvas may go with rows still fading out.
        std::erase_if(edited->displays, [](const TargetDisplay& shown) { return shown.display.displayIdentifier == "DISPLAY-C"; });
        canvas->reload();
        canvas.reset();
        co_await Concurrency::sleep(Concurrency::seconds(0.5));
    });
}

// The canvas drawn, then with a drag held over the pool: the rows' cards show the picture and the mail tile; while
// the drag is over the pool the source tile is gone from its card, the preview floats at the pointer, the pool is
// outlined and tinted in the accent colour and the trailing marker stands after its last tile.
TEST_F(WorkspaceDesktopCanvasView, PNGs) {
    const QColor picture(60, 100, 150);
    const QColor accent = Workspace::WorkspaceLayoutFileView::accentColor();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto canvas = makeCanvas();
        canvas->setColorScheme(dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
        settleViews();
        const auto cardCentreOf = [&](const TargetDesktop& desktop) { return cardCentre(*canvas, desktop); };
        auto* poolArea = canvas->pool()->area();
        const QRectF area(poolArea->mapTo(canvas.get(), QPoint(0, 0)), QSizeF(poolArea->size()));
        // The canvas with a disconnected display.
        const QImage still = viewPicture(*canvas, dark);
        writePicturePNG(still, dark ? "DesktopCanvas-dark" : "DesktopCanvas-light");
        // An empty desktop's card is drawn grey and faded; the first shows its picture and the mail tile.
        const QColor empty = pictureColor(still, cardCentreOf(second));
        EXPECT_LE(std::abs(empty.red() - empty.green()) + std::abs(empty.green() - empty.blue()), 6) << empty.name().toStdString();
        const QColor corner = pictureColor(still, cardCentreOf(first) - QPointF(50, 30));
        EXPECT_TRUE(nearColor(corner, picture, 14)) << corner.name().toStdString();
        EXPECT_GT(pixelsUnlike(still, QRectF(cardCentreOf(first) - QPointF(10, 10), QSizeF(20, 20)), picture, 12), 40)
            << "the mail tile";
        // The pool's dashed edge along its leading side: accent pixels only while targeted.
        const auto accentOnEdge = [&](const QImage& image) {
            int count = 0;
            for (double y = area.top() + 15; y < area.bottom() - 15; y += 0.5) {
                count += nearColor(pictureColor(image, QPointF(area.left() + 1, y)), accent, 40) ? 1 : 0;
            }
            return count;
        };
        EXPECT_EQ(accentOnEdge(still), 0) << "a faint grey edge while nothing is dragged";

        // A drag held over the pool, after its last tile.
        auto* tile = tileOn(*canvas, first);
        const QPointF pointer = poolArea->mapTo(canvas.get(), QPointF(poolArea->width() - 80, 50));
        drag(*tile, *canvas, QPointF(tile->width() / 2.0, tile->height() / 2.0),
             {centreIn(*tile, *canvas) + QPointF(5, 0), pointer}, false);
        settleViews();
        EXPECT_TRUE(canvas->pool()->isPoolTargeted());
        const QImage dragging = viewPicture(*canvas, dark);
        writePicturePNG(dragging, dark ? "DesktopCanvasDragOverPool-dark" : "DesktopCanvasDragOverPool-light");
        EXPECT_EQ(pixelsUnlike(dragging, QRectF(cardCentreOf(first) - QPointF(10, 10), QSizeF(20, 20)), picture, 12), 0)
            << "the source tile is hidden";
        const CGRect preview = canvas->dragPreviewFrame();
        const QPointF previewCentre(CGRectGetMidX(preview), CGRectGetMidY(preview));
        EXPECT_TRUE(QRectF(canvas->rect()).contains(QRectF(preview.origin.x, preview.origin.y, preview.size.width,
                                                           preview.size.height)));
        EXPECT_GT(pixelsUnlike(dragging, QRectF(previewCentre - QPointF(10, 10), QSizeF(20, 20)),
                               pictureColor(dragging, QPointF(previewCentre.x(), area.bottom() - 6)), 10),
                  40)
            << "the preview at the pointer";
        // The 2-point dashed accent border inside the area, and the accent fill at 10 % within it.
        EXPECT_GT(accentOnEdge(dragging), 10);
        const QPointF inside(area.left() + 6, area.bottom() - 6);
        const QColor under = pictureColor(still, inside);
        EXPECT_TRUE(nearColor(pictureColor(dragging, inside),
                              QColor(qRound(under.red() * 0.9 + accent.red() * 0.1),
                                     qRound(under.green() * 0.9 + accent.green() * 0.1),
                                     qRound(under.blue() * 0.9 + accent.blue() * 0.1)),
                              4));
        // The trailing marker: a 3-point accent capsule 6 points after the last tile.
        auto* last = canvas->pool()->tile(chat.id);
        const QRectF lastTile(last->mapTo(canvas.get(), QPoint(0, 0)), QSizeF(last->size()));
        EXPECT_TRUE(nearColor(pictureColor(dragging, QPointF(lastTile.right() + 4.5, lastTile.center().y())), accent, 30));
        canvas->setFields(canvasFields(false));
        settleViews();
    }
}

} // namespace WorkspaceDesktopCanvasViewTests
