#include "Platform/AppKit/Views/NSScrollView.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Utils/Views/HoverAwareView.hpp"

#include <thread>

namespace HoverAwareViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Utils::HoverAwareMode;
using Manager = Utils::MouseCoalescingManager;
using HoverAware = Utils::NSHoverAwareView;
using Reports = std::vector<bool>;

// A window at (200, 200) with a 100 × 60 target at (50, 50) of its content that reports hover.
class HoverTest : public ViewTest {
protected:
    ~HoverTest() override { NSEvent::setMouseCoalescingEnabled(true); }

    void makeWindow(HoverAwareMode mode, bool inScrollView = false) {
        window = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskBorderless);
        auto* root = new QWidget();
        QWidget* holder = root;
        if (inScrollView) {
            // The target sits below the visible part of a scrolled document.
            scroll = new NSScrollView(root);
            scroll->setGeometry(0, 0, 400, 300);
            auto* document = new QWidget();
            document->resize(400, 1000);
            scroll->setDocumentView(document);
            holder = document;
        }
        target = new QWidget(holder);
        target->setGeometry(50, inScrollView ? 350 : 50, 100, 60);
        Utils::onMouseInside(target, mode, [this](bool inside) { reports.push_back(inside); });
        NSWindowSetContentView(*window, root);
    }
    HoverAware* hoverView() const { return target->findChild<HoverAware*>(); }
    Task<void> pointerTo(double x, double y) {
        machine->input().movePointer(pointIn(*window, x, y));
        co_await settle();
    }
    // Lets a pending coalescing restore run out.
    static Task<void> outlive() { co_await Concurrency::sleep(Concurrency::seconds(4)); }

    std::shared_ptr<NSWindow> window;
    QWidget* target = nullptr;
    NSScrollView* scroll = nullptr;
    Reports reports;
};

class NSHoverAwareView : public HoverTest {};

TEST_F(NSHoverAwareView, EachModeReportsOnItsOwnEventsAndOnlyChanges) {
    struct Step {
        const char* name;
        std::function<Task<void>(HoverTest&)> act;
    };
    struct Case {
        HoverAwareMode mode;
        const char* name;
        // Reports after: appearing under the pointer and moving there, leaving, entering, moving, moving, leaving.
        std::vector<Reports> expected;
    };
    const std::vector<Case> cases{
        {HoverAwareMode::hovered, "hovered", {{true}, {true, false}, {true, false, true}, {true, false, true},
                                              {true, false, true}, {true, false, true, false}}},
        {HoverAwareMode::firstMoved, "firstMoved", {{}, {false}, {false}, {false, true}, {false, true},
                                                    {false, true, false}}},
        {HoverAwareMode::moveOutsideAndIn, "moveOutsideAndIn", {{}, {false}, {false}, {false, true}, {false, true},
                                                                {false, true, false}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run([&]() -> Task<void> {
            // The pointer is over the target when the window appears.
            machine->input().movePointer(CGPointMake(0, 0));
            makeWindow(test.mode);
            machine->input().movePointer(pointIn(*window, 80, 80));
            window->orderFront();
            co_await settle();
            EXPECT_TRUE(reports.empty());
            co_await pointerTo(82, 81); // the first event: an entry under a pointer that was there
            EXPECT_EQ(reports, test.expected[0]) << "appeared under the pointer";
            co_await pointerTo(300, 250);
            EXPECT_EQ(reports, test.expected[1]) << "left";
            co_await pointerTo(60, 60);
            EXPECT_EQ(reports, test.expected[2]) << "entered";
            co_await pointerTo(70, 65);
            EXPECT_EQ(reports, test.expected[3]) << "moved";
            co_await pointerTo(75, 66);
            EXPECT_EQ(reports, test.expected[4]) << "moved again";
            co_await pointerTo(10, 10);
            EXPECT_EQ(reports, test.expected[5]) << "left again";
            window.reset();
            co_await outlive();
        });
        reports.clear();
    }
}

TEST_F(NSHoverAwareView, ContentScrolledUnderAStillPointerCountsOnlyInTheHoveredModes) {
    const std::vector<std::pair<HoverAwareMode, Reports>> cases{
        {HoverAwareMode::hovered, {true}},
        {HoverAwareMode::firstMoved, {true}},
        {HoverAwareMode::moveOutsideAndIn, {}},
    };
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(mode));
        run([&]() -> Task<void> {
            makeWindow(mode, true);
            window->orderFront();
            co_await pointerTo(80, 80);
            // Two wheel ticks: the first brings the target under the pointer, the second finds it there.
            machine->input().scroll(0, -30);
            co_await settle();
            machine->input().scroll(0, -1);
            co_await settle();
            EXPECT_EQ(scroll->contentView()->bounds().origin.y, 310);
            co_await Concurrency::sleep(Concurrency::milliseconds(200));
            co_await pointerTo(82, 82);
            co_await pointerTo(84, 83);
            EXPECT_EQ(reports, expected);
            // Out and in again counts in every mode.
            co_await pointerTo(300, 280);
            co_await pointerTo(90, 85);
            co_await pointerTo(91, 86);
            EXPECT_EQ(reports.back(), true);
            window.reset();
            co_await outlive();
        });
        reports.clear();
    }
}

TEST_F(NSHoverAwareView, AViewFreedBeforeItsReportRunsCallsNothing) {
    run([&]() -> Task<void> {
        makeWindow(HoverAwareMode::hovered);
        window->orderFront();
        co_await pointerTo(300, 250);
        // The entry is seen, its report queued; the view goes before the queue turns.
        NSEvent::Fields fields;
        fields.type = NSEventTypeMouseEntered;
        hoverView()->mouseEntered(NSEvent(fields));
        delete hoverView();
        co_await settle();
        EXPECT_TRUE(reports.empty());
        window.reset();
        co_await outlive();
    });
}

class MouseCoalescingManager : public HoverTest {};

TEST_F(MouseCoalescingManager, CoalescingIsOffWhileAViewIsInAWindowAndComesBackThreeSecondsAfterTheLast) {
    run([&]() -> Task<void> {
        auto& manager = Manager::shared();
        for (bool before : {true, false}) {
            SCOPED_TRACE(before);
            NSEvent::setMouseCoalescingEnabled(before);
            makeWindow(HoverAwareMode::hovered);
            EXPECT_EQ(manager.registeredCount(), 1u);
            EXPECT_FALSE(NSEvent::isMouseCoalescingEnabled());
            EXPECT_TRUE(manager.isObservingBounds());

            // Removed and another added within 3 s: off throughout, the setting not read again.
            auto* removed = hoverView();
            removed->removeFromSuperview();
            EXPECT_EQ(manager.registeredCount(), 0u);
            EXPECT_FALSE(manager.isObservingBounds());
            co_await Concurrency::sleep(Concurrency::seconds(2));
            EXPECT_FALSE(NSEvent::isMouseCoalescingEnabled());
            auto* second = new QWidget(target->parentWidget());
            Utils::onMouseInside(second, HoverAwareMode::hovered, [](bool) {});
            EXPECT_EQ(manager.registeredCount(), 1u);
            EXPECT_FALSE(manager.hasPendingRestore());
            delete removed;
            co_await Concurrency::sleep(Concurrency::seconds(2));
            EXPECT_FALSE(NSEvent::isMouseCoalescingEnabled());

            // The window goes: back to the setting from before, 3 s later.
            window.reset();
            EXPECT_EQ(manager.registeredCount(), 0u);
            co_await Concurrency::sleep(Concurrency::milliseconds(2900));
            EXPECT_FALSE(NSEvent::isMouseCoalescingEnabled());
            co_await Concurrency::sleep(Concurrency::milliseconds(200));
            EXPECT_EQ(NSEvent::isMouseCoalescingEnabled(), before);
            EXPECT_FALSE(manager.hasPendingRestore());
        }
    });
}

TEST_F(MouseCoalescingManager, RegistrationIsBySetOfIdentifiers) {
    run([&]() -> Task<void> {
        auto& manager = Manager::shared();
        Foundation::UUID one, other;
        manager.registerView(one);
        manager.registerView(one);
        EXPECT_EQ(manager.registeredCount(), 1u);
        manager.unregisterView(other);
        EXPECT_EQ(manager.registeredCount(), 1u);
        EXPECT_FALSE(manager.hasPendingRestore());
        EXPECT_FALSE(NSEvent::isMouseCoalescingEnabled());
        manager.unregisterView(one);
        EXPECT_TRUE(manager.hasPendingRestore());
        co_await outlive();
        EXPECT_TRUE(NSEvent::isMouseCoalescingEnabled());
    });
}

TEST_F(MouseCoalescingManager, AClipViewThatScrollsIsScrollingOneThatIsResizedIsNot) {
    run([&]() -> Task<void> {
        auto& manager = Manager::shared();
        makeWindow(HoverAwareMode::hovered, true);
        window->orderFront();
        co_await settle();
        auto* clip = scroll->contentView();

        // The first sighting counts as scrolling; it ends 0.08 s after the last change.
        clip->setBoundsOrigin(CGPointMake(0, 10));
        co_await settle();
        EXPECT_TRUE(manager.isScrolling());
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_FALSE(manager.isScrolling());

        scroll->resize(400, 200);
        co_await settle();
        EXPECT_FALSE(manager.isScrolling());

        // Posted from another thread, the change is handled on the main thread.
        std::thread poster([clip] { NSViewPostBoundsDidChange(clip); });
        poster.join();
        co_await settle();
        EXPECT_TRUE(manager.isScrolling());
        co_await Concurrency::sleep(Concurrency::milliseconds(100));

        // A view that is not a scroll view's clip view is no scroll.
        auto* plain = new NSView(target);
        NSViewPostBoundsDidChange(plain);
        co_await settle();
        EXPECT_FALSE(manager.isScrolling());
        window.reset();
        co_await outlive();
    });
}

TEST_F(MouseCoalescingManager, ACachedBoundsEntryGoesWithItsClipView) {
    run([&]() -> Task<void> {
        auto& manager = Manager::shared();
        makeWindow(HoverAwareMode::hovered);
        window->orderFront();
        // Clip views come and go while a tracking view stays registered.
        for (int round = 0; round < 5; ++round) {
            auto* extra = new NSScrollView(target->parentWidget());
            extra->resize(120, 80);
            auto* document = new QWidget();
            document->resize(120, 400);
            extra->setDocumentView(document);
            extra->contentView()->setBoundsOrigin(CGPointMake(0, 5));
            co_await settle();
            EXPECT_EQ(manager.boundsCacheSize(), 1u);
            delete extra;
            EXPECT_EQ(manager.boundsCacheSize(), 0u);
            co_await Concurrency::sleep(Concurrency::milliseconds(100));
        }
        // A new clip view whose first change is a resize from a stale entry's size still counts as a scroll:
        // it has no entry of its own.
        auto* fresh = new NSScrollView(target->parentWidget());
        fresh->resize(300, 200);
        NSViewPostBoundsDidChange(fresh->contentView());
        co_await settle();
        EXPECT_TRUE(manager.isScrolling());
        window.reset();
        co_await outlive();
        EXPECT_EQ(manager.boundsCacheSize(), 0u);
    });
}

} // namespace HoverAwareViewTests
