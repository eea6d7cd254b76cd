#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QLabel>

namespace NSPopoverTests {

using namespace ViewTestSupport;
using Concurrency::Task;

class NSPopoverTest : public ViewTest {
protected:
    std::shared_ptr<NSPopover> makePopover() {
        auto popover = NSPopover::make();
        auto* label = new QLabel(QStringLiteral("Pick a colour"));
        popover->setContentView(label);
        popover->setContentSize(QSizeF(200, 100));
        return popover;
    }
};

TEST_F(NSPopoverTest, StandsOnThePreferredEdgeWhenItFitsAndIsAllowedOtherwiseElsewhere) {
    struct Case {
        const char* name;
        // The anchor, in screen coordinates of the left display (1440 × 900, y up).
        CGRect anchor;
        NSRectEdge preferred;
        std::set<NSRectEdge> allowed;
        NSRectEdge expected;
    };
    const std::vector<Case> cases{
        {"below fits", CGRectMake(600, 500, 40, 20), NSRectEdge::minY, {}, NSRectEdge::minY},
        {"above fits", CGRectMake(600, 500, 40, 20), NSRectEdge::maxY, {}, NSRectEdge::maxY},
        {"no room above: below", CGRectMake(600, 800, 40, 20), NSRectEdge::maxY, {}, NSRectEdge::minY},
        {"no room left: right", CGRectMake(50, 400, 40, 20), NSRectEdge::minX, {}, NSRectEdge::maxX},
        {"only the bottom is allowed", CGRectMake(600, 500, 40, 20), NSRectEdge::maxY, {NSRectEdge::minY},
         NSRectEdge::minY},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run([&]() -> Task<void> {
            auto anchor = NSWindow::make(CGRectMake(0, 0, 1440, 876), NSWindowStyleMaskBorderless);
            anchor->orderFront();
            auto popover = makePopover();
            popover->setArrowEdges(test.allowed);
            popover->showRelativeToRect(test.anchor, anchor, test.preferred);
            co_await settle();
            EXPECT_TRUE(popover->isShown());
            EXPECT_EQ(popover->shownEdge(), test.expected);
            auto frame = popover->window()->frame();
            switch (test.expected) {
            case NSRectEdge::minY:
                EXPECT_LE(CGRectGetMaxY(frame), CGRectGetMinY(test.anchor));
                break;
            case NSRectEdge::maxY:
                EXPECT_GE(CGRectGetMinY(frame), CGRectGetMaxY(test.anchor));
                break;
            case NSRectEdge::maxX:
                EXPECT_GE(CGRectGetMinX(frame), CGRectGetMaxX(test.anchor));
                break;
            case NSRectEdge::minX:
                EXPECT_LE(CGRectGetMaxX(frame), CGRectGetMinX(test.anchor));
                break;
            }
            // A child of the anchor's window: it moves with it.
            EXPECT_EQ(popover->window()->parentWindow(), anchor);
            popover->close();
        });
    }
}

TEST_F(NSPopoverTest, ATransientPopoverClosesOnAPressOutsideAndEscapeClosesAny) {
    run([&]() -> Task<void> {
        auto anchor = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskTitled);
        anchor->orderFront();
        auto popover = makePopover();
        popover->setBehavior(NSPopoverBehavior::transient);
        int closes = 0;
        popover->didClose = [&] { ++closes; };
        popover->showRelativeToRect(CGRectMake(100, 100, 20, 20), anchor, NSRectEdge::minY);
        co_await settle();
        CO_ASSERT_TRUE(popover->isShown());
        // A press inside the popover keeps it.
        co_await clickAt(pointIn(*popover->window(), 20, 20));
        EXPECT_TRUE(popover->isShown());
        // A press in another program's window closes it, and whoever waits hears it.
        auto waiting = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            co_await popover->untilClosed();
        });
        co_await clickAt(CGPointMake(1600, 300));
        EXPECT_FALSE(popover->isShown());
        EXPECT_TRUE(waiting.isFinished());
        EXPECT_EQ(closes, 1);

        // An application-defined popover stays on such a press, but Escape in it closes it.
        popover->setBehavior(NSPopoverBehavior::applicationDefined);
        popover->showRelativeToRect(CGRectMake(100, 100, 20, 20), anchor, NSRectEdge::minY);
        co_await clickAt(CGPointMake(1600, 300));
        EXPECT_TRUE(popover->isShown());
        // That press brought the other program forward: the keys come back with a press in the popover.
        co_await clickAt(pointIn(*popover->window(), 20, 20));
        co_await type(53);
        EXPECT_FALSE(popover->isShown());
        EXPECT_EQ(closes, 2);
    });
}

} // namespace NSPopoverTests
