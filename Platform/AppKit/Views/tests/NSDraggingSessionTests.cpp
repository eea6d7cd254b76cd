#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

namespace NSDraggingSessionTests {

using namespace ViewTestSupport;
using Concurrency::Task;

// A row that drags a file URL out of the window, as a view acting as drag source and data provider does.
class DragRow final : public NSView, public NSDraggingSource, public NSPasteboardItemDataProvider {
public:
    explicit DragRow(QWidget* parent) : NSView(parent) {}

    NSDragOperation draggingSessionSourceOperationMask(NSDraggingSession&, NSDraggingContext) override {
        return allowed;
    }
    void draggingSessionWillBeginAtPoint(NSDraggingSession&, CGPoint) override {
        ++begins;
        setVisible(false);
    }
    void draggingSessionMovedToPoint(NSDraggingSession&, CGPoint) override { ++moves; }
    void draggingSessionEndedAtPoint(NSDraggingSession&, CGPoint, NSDragOperation operation) override {
        ended = operation;
        setVisible(true);
    }
    void pasteboardItemProvideDataForType(NSPasteboardItem& item, const NSPasteboardType& type) override {
        item.setStringForType("file:///Applications/Deskloom.app/", type);
    }

    NSDragOperation allowed = NSDragOperationCopy;
    int begins = 0;
    int moves = 0;
    std::optional<NSDragOperation> ended;

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto item = std::make_shared<NSPasteboardItem>();
        item->setDataProviderForTypes(this, {NSPasteboardTypeFileURL});
        NSDraggingItem dragging(item);
        dragging.setDraggingFrame(CGRectMake(0, 0, width(), height()));
        auto session = beginDraggingSession({dragging}, nullptr, this);
        if (session) {
            session->setAnimatesToStartingPositionsOnCancelOrFail(true);
        }
    }
};

// A player view that never takes the mouse.
class PassThroughPlayerView final : public AVPlayerView {
public:
    explicit PassThroughPlayerView(QWidget* parent) : AVPlayerView(parent) { setDeclinesHitTests(true); }
};

class NSDraggingSessionTest : public ViewTest {
protected:
    // Our window at window-server x 800…1100, clear of the editor's "Doc" (100…700 by 100…600).
    std::shared_ptr<NSWindow> makeWindow(QWidget* root) {
        auto window = NSWindow::make(CGRectMake(800, 500, 300, 200), NSWindowStyleMaskTitled);
        root->resize(300, 200);
        NSWindowSetContentView(*window, root);
        window->makeKeyAndOrderFront();
        return window;
    }
    // The drag row at (20, 20), 200 by 60.
    static DragRow* addRow(QWidget* root) {
        auto* row = new DragRow(root);
        row->setGeometry(20, 20, 200, 60);
        return row;
    }
    // A window-server point at a place of the window's content (below its title bar).
    CGPoint contentPoint(const NSWindow& window, double x, double y) const {
        return pointIn(window, x, y + NSWindowTitleBarHeight);
    }
    Task<void> drag(CGPoint from, CGPoint to) {
        machine->input().movePointer(from);
        machine->input().pressMouseButton(0);
        co_await settle();
        machine->input().movePointer(CGPointMake((from.x + to.x) / 2, (from.y + to.y) / 2));
        co_await settle();
        machine->input().movePointer(to);
        machine->input().releaseMouseButton(0);
        co_await settle();
    }
    std::string droppedFileURL(const Simulator::Machine::Drop& drop) {
        if (drop.items.empty()) {
            return {};
        }
        auto found = drop.items.front().find(NSPasteboardTypeFileURL);
        return found == drop.items.front().end() ? std::string() : std::string(found->second.begin(), found->second.end());
    }
};

TEST_F(NSDraggingSessionTest, ADragOutOfOurWindowDropsWhereThePointerIsReleased) {
    struct Case {
        const char* name;
        CGPoint target; // (0, 0): back onto our own window
        NSDragOperation allowed;
        NSDragOperation expected;
        bool onEditor; // else the desktop behind every window takes it
    };
    const Case cases[] = {
        {"onto another program's window", CGPointMake(300, 300), NSDragOperationCopy | NSDragOperationMove,
         NSDragOperationCopy, true},
        {"onto a window, allowing only a move", CGPointMake(300, 300), NSDragOperationMove, NSDragOperationMove, true},
        {"onto the desktop", CGPointMake(1250, 700), NSDragOperationCopy, NSDragOperationCopy, false},
        {"back onto our own window, which passes it to the desktop", CGPointMake(0, 0), NSDragOperationCopy,
         NSDragOperationCopy, false},
        {"allowing nothing", CGPointMake(300, 300), NSDragOperationNone, NSDragOperationNone, false},
    };
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        auto* row = addRow(root);
        auto window = makeWindow(root);
        co_await settle();
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            row->allowed = test.allowed;
            row->begins = 0;
            row->moves = 0;
            row->ended.reset();
            auto before = machine->drops().size();
            auto target = test.target.x == 0 ? contentPoint(*window, 250, 150) : test.target;
            co_await drag(contentPoint(*window, 50, 40), target);

            EXPECT_EQ(row->begins, 1);
            EXPECT_GE(row->moves, 1);
            CO_ASSERT_TRUE(row->ended.has_value());
            EXPECT_EQ(*row->ended, test.expected);
            EXPECT_TRUE(row->isVisible()) << "the row shows again once the drag ends";
            EXPECT_EQ(NSDraggingSession::current(), nullptr);
            auto drops = machine->drops();
            bool dropped = test.allowed != NSDragOperationNone;
            CO_ASSERT_EQ(drops.size(), before + (dropped ? 1 : 0));
            if (!dropped) {
                continue;
            }
            const auto& drop = drops.back();
            EXPECT_EQ(drop.source, machine->hostPID());
            EXPECT_TRUE(drop.targetWindow.has_value());
            EXPECT_NE(drop.targetPID, machine->hostPID());
            EXPECT_EQ(drop.targetPID == editorPID(), test.onEditor);
            if (test.onEditor) {
                EXPECT_EQ(drop.targetWindow, editorWindow("Doc"));
            }
            EXPECT_NEAR(drop.location.x, target.x, 0.5);
            EXPECT_NEAR(drop.location.y, target.y, 0.5);
            EXPECT_EQ(droppedFileURL(drop), "file:///Applications/Deskloom.app/");
        }
        window->close();
    });
}

TEST_F(NSDraggingSessionTest, ASourceThatGoesAwayDuringTheDragIsNotCalled) {
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        auto* row = addRow(root);
        auto window = makeWindow(root);
        co_await settle();
        machine->input().movePointer(contentPoint(*window, 50, 40));
        machine->input().pressMouseButton(0);
        co_await settle();
        CO_ASSERT_TRUE(NSDraggingSession::current() != nullptr);
        delete row;
        machine->input().movePointer(CGPointMake(300, 300));
        machine->input().releaseMouseButton(0);
        co_await settle();
        EXPECT_EQ(NSDraggingSession::current(), nullptr);
        auto drops = machine->drops();
        // Nothing answers the source's mask any more: nothing is dropped.
        EXPECT_TRUE(drops.empty());
        window->close();
    });
}

TEST_F(NSDraggingSessionTest, BeginningADragEndsTheRunningOneAsCancelled) {
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        auto* row = new DragRow(root);
        auto window = makeWindow(root);
        co_await settle();
        auto first = row->beginDraggingSession({}, nullptr, row);
        CO_ASSERT_TRUE(first != nullptr);
        auto second = row->beginDraggingSession({}, nullptr, row);
        EXPECT_FALSE(first->isRunning());
        EXPECT_TRUE(second->isRunning());
        EXPECT_EQ(row->begins, 2);
        EXPECT_EQ(row->ended, NSDragOperationNone);
        second->cancel();
        EXPECT_EQ(NSDraggingSession::current(), nullptr);
        // A view in no window begins nothing.
        DragRow loose(nullptr);
        EXPECT_EQ(loose.beginDraggingSession({}, nullptr, &loose), nullptr);
        window->close();
    });
}

class AVPlayerViewTest : public NSDraggingSessionTest {};

TEST_F(AVPlayerViewTest, APlayerViewThatDeclinesHitTestsLetsClicksAndDragsThroughToTheViewBehind) {
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        auto* button = new QPushButton(QStringLiteral("Behind"), root);
        button->setGeometry(20, 20, 200, 60);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        auto* player = new PassThroughPlayerView(root);
        player->setGeometry(0, 0, 300, 100);
        player->setPlayer(std::make_shared<AVPlayer>("file:///tmp/intro.mov"));
        // A plain player view of the same kind beside it, whose controls do work.
        auto* plain = new AVPlayerView(root);
        plain->setGeometry(0, 110, 300, 80);
        plain->setPlayer(std::make_shared<AVPlayer>("file:///tmp/intro.mov"));
        auto window = makeWindow(root);
        co_await settle();
        CO_ASSERT_TRUE(player->playPauseButton()->isVisible());
        CO_ASSERT_TRUE(player->declinesHitTests());

        // The pass-through player's controls lie over the button (y 72…100): a click there reaches the button.
        co_await clickAt(contentPoint(*window, 50, 76));
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(player->player()->rate(), 0);
        co_await clickAt(contentPoint(*window, 50, 30));
        EXPECT_EQ(clicks, 2);

        // The plain one's controls play.
        co_await clickAt(contentPoint(*window, 50, 110 + 80 - 10));
        EXPECT_EQ(plain->player()->rate(), 1);
        EXPECT_EQ(plain->playPauseButton()->text(), QStringLiteral("Pause"));
        window->close();
    });
}

TEST_F(AVPlayerViewTest, ADragThatStartsOnAPassThroughPlayerIsADragOfTheViewBehindIt) {
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        auto* row = addRow(root);
        auto* player = new PassThroughPlayerView(root);
        player->setGeometry(0, 0, 300, 100);
        player->setPlayer(std::make_shared<AVPlayer>());
        auto window = makeWindow(root);
        co_await settle();
        co_await drag(contentPoint(*window, 50, 40), CGPointMake(300, 300));
        EXPECT_EQ(row->begins, 1);
        EXPECT_EQ(row->ended, NSDragOperationCopy);
        CO_ASSERT_TRUE(!machine->drops().empty());
        EXPECT_EQ(machine->drops().back().targetPID, editorPID());
        window->close();
    });
}

} // namespace NSDraggingSessionTests
