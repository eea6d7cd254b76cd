/*
 * Checks that a player view laid over other widgets takes no pointer input, neither on its surface
 * nor on its own play button. A push button and an event-counting surface lie under the player in
 * one window. The test first asks the player's hit test directly, then sends real clicks and a
 * drag through the simulated pointer and counts what arrived below.
 */
#include "Deskloom/Views/NonInteractivePlayerView.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

namespace NonInteractivePlayerViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Player = Deskloom::NonInteractivePlayerView;

// Counts the pointer events that reach it.
class DragSurface final : public QWidget {
public:
    using QWidget::QWidget;
    // Moves are counted with the left button held, so plain hovering leaves the count alone.
    int presses = 0, moves = 0, releases = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) {
            ++moves;
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// The fixture takes the view's name for the suite, which is why the view itself goes by the alias
// Player here.
class NonInteractivePlayerView : public ViewTest {};

TEST_F(NonInteractivePlayerView, ClicksAndDragsReachTheViewsBeneathNeverItsControls) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskBorderless);
        auto* root = new QWidget();
        auto* button = new QPushButton(QStringLiteral("Beneath"), root);
        button->setGeometry(20, 20, 200, 120);
        auto* surface = new DragSurface(root);
        surface->setGeometry(20, 150, 200, 120);
        auto* player = new Player(root);
        player->setGeometry(20, 20, 200, 250);
        // The player covers both widgets: it spans y 20 to 270, the button 20 to 140 and the
        // surface 150 to 270.
        player->raise();
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();

        EXPECT_EQ(player->hitTest(QPointF(10, 10)), nullptr);
        EXPECT_EQ(player->hitTest(QPointF(player->playPauseButton()->geometry().center())), nullptr);
        // A click on the player's own play button (over the surface) and on the button beneath.
        auto play = player->playPauseButton()->geometry().center() + player->pos();
        co_await clickAt(pointIn(*window, play.x(), play.y()));
        // A click that had reached the play button would have started playback.
        EXPECT_FALSE(player->isPlaying());
        co_await clickAt(pointIn(*window, 60, 60));
        EXPECT_EQ(clicks, 1);

        // A drag that starts on the player goes to the surface under it.
        machine->input().movePointer(pointIn(*window, 40, 170));
        machine->input().pressMouseButton(0);
        co_await settle();
        // The interface settles after each step so that the moves arrive as separate events. The
        // whole path stays inside the surface.
        machine->input().movePointer(pointIn(*window, 80, 190));
        co_await settle();
        machine->input().movePointer(pointIn(*window, 120, 200));
        co_await settle();
        machine->input().releaseMouseButton(0);
        co_await settle();
        EXPECT_EQ(surface->presses, 2); // the click on the play button's place, then the drag
        EXPECT_GE(surface->moves, 2);
        EXPECT_EQ(surface->releases, 2);
    });
}

} // namespace NonInteractivePlayerViewTests
