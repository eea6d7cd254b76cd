/*
 * Drives the profile windows preview with synthetic Qt events and checks the model, the canvas
 * geometry and the painted pixels against each other. The fixture holds three windows and a model;
 * makePreview() gives both to a preview widget, whose canvas reports the frames of its tiles back
 * to the model as targets. Tests look up a target with targetOf(), click its centre and read the
 * model right after, while settle() runs the event queue where a change still has to reach the
 * widgets. Tests that wait for the spring run as coroutines, because time has to pass between two
 * readings.
 */
#include "Workspace/PreviewViews/WorkspacePreviewTilePainter.hpp"
#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"
#include "Workspace/tests/Preview/PreviewTesting.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace WorkspaceProfileWindowsPreviewTests {

using namespace PreviewTesting;
using Model = WorkspaceWindowPreviewInteractionViewModel;
using SwiftUI::ColorScheme;

// Painting with DrawChildren alone leaves out the widget's own window background, so whatever no
// child covers stays transparent in the picture. The conversion at the end turns the premultiplied
// colours used for painting back into plain ones.
QImage renderedPreview(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Compares channel by channel with the limit included, and ignores alpha: at the default tolerance
// 100 against 103 passes and 100 against 104 does not.
bool nearColor(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QPointF centreOf(const CGRect& rect) { return {CGRectGetMidX(rect), CGRectGetMidY(rect)}; }

// The position is in the widget's own coordinates. sendEvent() delivers at once, so the handlers
// have run when this returns. A move carries no button, which makes it hovering and not a drag.
void sendMouse(QWidget& widget, QEvent::Type type, QPointF at) {
    const auto button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

void click(QWidget& widget, QPointF at) {
    sendMouse(widget, QEvent::MouseButtonPress, at);
    sendMouse(widget, QEvent::MouseButtonRelease, at);
}

// A lone window on the left half, two tabs of one window on the right half.
class WorkspaceProfileWindowsPreview : public ::testing::Test {
protected:
    // The application object has to exist before the first widget, so the constructor asks for it
    // ahead of every test body.
    WorkspaceProfileWindowsPreview() {
        TestSupport::qtApplication();
        left.appInfo.localizedName = "Notes";
        tab1.appInfo.localizedName = "Browser";
        tab2.appInfo.localizedName = "Browser";
    }

    // The preview works on the fixture's own model, so a test can read from `model` what the
    // widget did. Size, show and settle come before the return because targetOf() depends on a
    // canvas that has laid out its tiles and reported them.
    std::unique_ptr<Workspace::WorkspaceProfileWindowsPreview> makePreview(std::vector<AXWindowSnapshot> windows) {
        auto preview = std::make_unique<Workspace::WorkspaceProfileWindowsPreview>(model, std::move(windows));
        preview->resize(480, 340);
        preview->show();
        settle();
        return preview;
    }
    // Observed changes reach the widgets through the event queue.
    static void settle() { QCoreApplication::processEvents(); }

    // One window can have several targets, so the id alone is ambiguous: supportsHover is true for
    // a card and false for a tab. A missing target throws, which ends the test before it clicks
    // somewhere meaningless.
    const WorkspaceWindowPreviewTarget& targetOf(const Foundation::UUID& id, bool hover) const {
        for (const auto& target : model->targets()) {
            if (target.windowID == id && target.supportsHover == hover) {
                return target;
            }
        }
        throw std::runtime_error("no such target");
    }

    AXWindowSnapshot left = placedWindow(CGRectMake(0, 0, 720, 875));
    // Both tabs have exactly the same frame, which is what puts them into one group. `left` ends
    // at x = 720, where they begin, and stays alone.
    AXWindowSnapshot tab1 = placedWindow(CGRectMake(720, 0, 720, 875));
    AXWindowSnapshot tab2 = placedWindow(CGRectMake(720, 0, 720, 875));
    std::shared_ptr<Model> model = Model::make();
};

TEST_F(WorkspaceProfileWindowsPreview, ATabClickSelectsButATabNeverHovers) {
    auto preview = makePreview({left, tab1, tab2});
    auto& canvas = preview->canvas();
    ASSERT_EQ(model->groups().size(), 2u);
    ASSERT_EQ(model->targets(), canvas.geometry().targets());
    // The lone window accounts for one target, as the end of the empty-list test shows, so the
    // tabbed pair accounts for the other four.
    ASSERT_EQ(model->targets().size(), 5u);

    click(canvas, centreOf(targetOf(tab2.uuid, false).frame));
    EXPECT_EQ(model->selectedWindowID(), tab2.uuid);
    EXPECT_EQ(model->mode(), Model::Mode::overview);
    settle();
    EXPECT_TRUE(preview->overviewSegment().isChecked());
    // The overview's tiles report their pieces anew.
    EXPECT_EQ(model->targets(), canvas.geometry().targets());

    // Overview hover is immediate: a tab never hovers, a card does.
    sendMouse(canvas, QEvent::MouseMove, centreOf(targetOf(tab1.uuid, false).frame));
    EXPECT_FALSE(model->hoveredWindowID());
    // Both moves aim at tab1, so the different outcome comes from the kind of target and not from
    // the window.
    sendMouse(canvas, QEvent::MouseMove, centreOf(targetOf(tab1.uuid, true).frame));
    EXPECT_EQ(model->hoveredWindowID(), tab1.uuid);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&canvas, &leave);
    EXPECT_FALSE(model->hoveredWindowID());

    // A click on the empty canvas changes nothing.
    click(canvas, QPointF(2, 2));
    EXPECT_EQ(model->selectedWindowID(), tab2.uuid);
}

TEST_F(WorkspaceProfileWindowsPreview, EscapeAndTheSwitchReset) {
    auto preview = makePreview({left, tab1, tab2});
    auto& canvas = preview->canvas();
    click(canvas, centreOf(targetOf(left.uuid, true).frame));
    ASSERT_EQ(model->selectedWindowID(), left.uuid);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the preview itself and not to the canvas. One press has to clear the
    // selection and bring back the layout mode together.
    QCoreApplication::sendEvent(preview.get(), &escape);
    EXPECT_EQ(model->mode(), Model::Mode::layout);
    EXPECT_FALSE(model->selectedWindowID());
    EXPECT_TRUE(preview->layoutSegment().isChecked());

    // Reaching the overview through the switch selects nothing, whereas a click on a tab or card
    // picks its window as well.
    preview->overviewSegment().click();
    EXPECT_EQ(model->mode(), Model::Mode::overview);
    EXPECT_FALSE(model->selectedWindowID());
    preview->layoutSegment().click();
    EXPECT_EQ(model->mode(), Model::Mode::layout);
}

TEST_F(WorkspaceProfileWindowsPreview, AnEmptyListShowsOnlyTheCanvas) {
    auto preview = makePreview({});
    auto& canvas = preview->canvas();
    EXPECT_TRUE(canvas.geometry().tiles.empty());
    EXPECT_TRUE(model->targets().empty());
    // There are no targets, so targetOf() would throw; the click goes to the middle of the canvas
    // by hand.
    click(canvas, QPointF(canvas.width() / 2.0, canvas.height() / 2.0));
    EXPECT_FALSE(model->selectedWindowID());
    // Overview without windows: the model stays in layout mode, and so does the switch.
    preview->overviewSegment().click();
    settle();
    EXPECT_EQ(model->mode(), Model::Mode::layout);
    EXPECT_TRUE(preview->layoutSegment().isChecked());
    EXPECT_FALSE(preview->overviewSegment().isChecked());

    // Windows arriving later are laid out.
    preview->setWindows({left});
    settle();
    EXPECT_EQ(canvas.geometry().tiles.size(), 1u);
    EXPECT_EQ(model->targets().size(), 1u);
}

TEST_F(WorkspaceProfileWindowsPreview, AnEightPointCanvasDrawsNothing) {
    // No preview widget takes part here, so the test fills the model itself. It also calls
    // relayout() after each resize, since a widget that is not shown gets its resize event only
    // when it is.
    model->update({left, tab1, tab2});
    Workspace::WorkspaceWindowPreviewCanvas canvas(model, true);
    canvas.resize(200, 8);
    canvas.relayout();
    EXPECT_TRUE(canvas.geometry().tiles.empty());
    EXPECT_TRUE(model->targets().empty());
    // One point more is enough: heights 8 and 9 stand on the two sides of the limit.
    canvas.resize(200, 9);
    canvas.relayout();
    EXPECT_FALSE(canvas.geometry().tiles.empty());
}

TEST_F(WorkspaceProfileWindowsPreview, BothModesInBothSchemes) {
    // Set before makePreview(), because the window list in the loop's preview is made of copies
    // and a later change would not reach it.
    left.isMinimized = true;
    left.appHidden = true;
    Concurrency::TestRuntime::run([&]() -> Concurrency::Task<void> {
        auto preview = makePreview({left, tab1, tab2});
        auto& canvas = preview->canvas();
        for (auto mode : {Model::Mode::layout, Model::Mode::overview}) {
            if (mode == Model::Mode::overview) {
                // Selecting a window takes the place of the click that leads to the overview in
                // the tab test. The half second that follows outlasts the spring, which the spring
                // test finds at rest about 450 milliseconds after its start.
                model->select(tab1.uuid);
                // The tiles at their overview places.
                co_await Concurrency::sleep(Concurrency::seconds(0.5));
                settle();
            }
            for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
                const std::string name = std::string(mode == Model::Mode::layout ? "layout" : "overview") + "-" +
                                         (scheme == ColorScheme::dark ? "dark" : "light");
                SCOPED_TRACE(name);
                preview->setColorScheme(scheme);
                const auto image = renderedPreview(*preview);
                const auto colors = Workspace::WorkspacePreviewColors::of(scheme);
                // The picture covers the whole preview, so positions on the canvas have to be
                // shifted by the canvas's own place in it.
                const auto canvasOrigin = canvas.mapTo(preview.get(), QPoint(0, 0));
                EXPECT_TRUE(nearColor(image.pixelColor(canvasOrigin + QPoint(2, canvas.height() / 2)), colors.canvas));
                const auto& lone = canvas.geometry().tiles.front().frame;
                // Three points inside the left edge of the first tile, halfway down, the tile's
                // own colour shows. The comparison allows a difference of 6 here instead of 3.
                const QPoint tileEdge = canvasOrigin + QPoint(static_cast<int>(lone.origin.x + 3),
                                                              static_cast<int>(CGRectGetMidY(lone)));
                EXPECT_TRUE(nearColor(image.pixelColor(tileEdge), colors.tile, 6));
                const auto path =
                    std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / ("profile-windows-preview-" + name + ".png");
                EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
            }
        }
    });
}

// Looks at the corners alone, not at the sizes: origins (0, 0) and (3, 4) are 5 apart whatever the
// rectangles measure.
double originDistance(CGRect a, CGRect b) { return std::hypot(a.origin.x - b.origin.x, a.origin.y - b.origin.y); }

// Choosing "Overview" moves the tiles from their places on the desktop to the overview's on the spring, and a
// selected window's look comes on the same spring; a new window list places the tiles at once.
TEST_F(WorkspaceProfileWindowsPreview, TilesMoveAndLooksChangeOnTheSpring) {
    // The body is a coroutine, where the plain return inside ASSERT_* does not compile, hence the
    // CO_ASSERT_* forms.
    Concurrency::TestRuntime::run([&]() -> Concurrency::Task<void> {
        // The waits below are chosen for this spring: 50 milliseconds must fall inside the
        // movement and 450 after it. Another spring needs other waits.
        EXPECT_EQ(Workspace::WorkspaceWindowPreviewCanvas::tileSpring, (SwiftUI::Spring{0.2, 1.0, 0}));
        auto preview = makePreview({left, tab1, tab2});
        auto& canvas = preview->canvas();
        CO_ASSERT_EQ(model->groups().size(), 2u);
        const auto loneID = model->groups().front().id;
        const auto inLayout = canvas.shownTileFrame(loneID);
        CO_ASSERT_TRUE(inLayout.has_value());
        EXPECT_FALSE(canvas.isMoving()) << "shown in place";

        preview->overviewSegment().click();
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        settle();
        CO_ASSERT_EQ(model->mode(), Model::Mode::overview);
        // The geometry holds the destination as soon as the mode changes, while shownTileFrame()
        // gives the place where the tile is drawn at the moment.
        const CGRect inOverview = canvas.geometry().tiles.front().frame;
        EXPECT_GT(originDistance(*inLayout, inOverview), 10);
        EXPECT_TRUE(canvas.isMoving());
        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        const auto partWay = canvas.shownTileFrame(loneID);
        CO_ASSERT_TRUE(partWay.has_value());
        EXPECT_GT(originDistance(*partWay, inOverview), 1);
        // With 100 points to travel, between 1 and 90 must be left at this moment: the tile has
        // clearly started and has not arrived.
        EXPECT_LT(originDistance(*partWay, inOverview), originDistance(*inLayout, inOverview) * 0.9);
        co_await Concurrency::sleep(Concurrency::milliseconds(400));
        // Equality is exact, so the movement has to end on the target frame itself and not merely
        // close to it.
        EXPECT_TRUE(CGRectEqualToRect(*canvas.shownTileFrame(loneID), inOverview));
        EXPECT_FALSE(canvas.isMoving()) << "at rest, no frames";

        // A click selects the lone window: its selected look fades in on the spring.
        EXPECT_EQ(canvas.shownEmphasis(left.uuid).selected, 0);
        click(canvas, centreOf(targetOf(left.uuid, true).frame));
        CO_ASSERT_EQ(model->selectedWindowID(), left.uuid);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        settle();
        co_await Concurrency::sleep(Concurrency::milliseconds(40));
        const double selecting = canvas.shownEmphasis(left.uuid).selected;
        // The look runs from 0 to 1, and the wide limits leave room for a timer that fires late.
        EXPECT_GT(selecting, 0.1);
        EXPECT_LT(selecting, 0.95);
        co_await Concurrency::sleep(Concurrency::milliseconds(400));
        EXPECT_EQ(canvas.shownEmphasis(left.uuid).selected, 1);
        EXPECT_EQ(canvas.shownEmphasis(tab1.uuid).selected, 0);

        // Another window list: the tiles stand at their places at once.
        preview->setWindows({left, tab1});
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        settle();
        EXPECT_FALSE(canvas.isMoving());
        for (const auto& tile : canvas.geometry().tiles) {
            EXPECT_TRUE(CGRectEqualToRect(*canvas.shownTileFrame(tile.group.id), tile.frame));
        }
    });
}

} // namespace WorkspaceProfileWindowsPreviewTests
