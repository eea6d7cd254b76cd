#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Utils/Views/ReorderableStack.hpp"

#include <QLabel>

#include <filesystem>
#include <string>
#include <vector>

namespace ReorderableStackTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Strategy = Utils::ReorderableForEachStrategy;
using List = std::vector<std::string>;
using Stack = Utils::ReorderableStack<std::string>;

// A stack of 120 × 40 labels at (20, 20) of a window, over a list the test owns.
class ReorderableStack : public ViewTest {
protected:
    void makeWindow(Strategy strategy, bool allowReordering = true, List elements = {"A", "B", "C", "D"}) {
        list = std::make_shared<List>(std::move(elements));
        window = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskBorderless);
        window->setBackgroundColor(NSColor::colorWithWhite(0.95, 1));
        auto* root = new QWidget();
        stack = new Stack(
            SwiftUI::Binding<List>::stored(list), std::move(strategy), 0, allowReordering,
            [this](const std::string& element, bool isDragging) {
                built.emplace_back(element, isDragging);
                auto* label = new QLabel(QString::fromStdString(element));
                label->setFixedSize(120, 40);
                label->setAlignment(Qt::AlignCenter);
                label->setAutoFillBackground(true);
                QPalette palette = label->palette();
                palette.setColor(QPalette::Window, isDragging ? QColor(90, 140, 230) : QColor(200, 215, 240));
                label->setPalette(palette);
                return label;
            },
            root);
        stack->move(20, 20);
        stack->adjustSize();
        NSWindowSetContentView(*window, root);
        window->orderFront();
    }
    Task<void> pointerTo(double x, double y) {
        machine->input().movePointer(pointIn(*window, x, y));
        co_await settle();
    }
    Task<void> press(double x, double y) {
        co_await pointerTo(x, y);
        machine->input().pressMouseButton(0);
        co_await settle();
    }
    Task<void> release() {
        machine->input().releaseMouseButton(0);
        co_await settle();
    }
    bool shown(const std::string& element) const {
        auto* slot = static_cast<Utils::ReorderableStackSlot*>(stack->slotOf(element));
        return slot && slot->content()->isVisible();
    }
    QRect slotGeometry(const std::string& element) const { return stack->slotOf(element)->geometry(); }

    std::shared_ptr<List> list;
    std::shared_ptr<NSWindow> window;
    Stack* stack = nullptr;
    std::vector<std::pair<std::string, bool>> built;
};

TEST_F(ReorderableStack, ADragLiftsAFloatingCopyReordersStepByStepAndGlidesIntoTheSlotAndPNG) {
    run([&]() -> Task<void> {
        makeWindow(Strategy::vertical());
        co_await settle();
        EXPECT_EQ(slotGeometry("B"), QRect(0, 40, 120, 40));
        EXPECT_TRUE(CGRectEqualToRect(stack->state()->itemFrames().at("B"), CGRectMake(20, 60, 120, 40)));

        // Under 3 points the drag has not begun.
        co_await press(80, 40);
        co_await pointerTo(80, 42);
        EXPECT_FALSE(stack->state()->draggedItem());
        EXPECT_EQ(stack->floatingCopy(), nullptr);
        co_await pointerTo(80, 44);
        EXPECT_EQ(stack->state()->draggedItem(), std::optional<std::string>("A"));
        CO_ASSERT_TRUE(stack->floatingCopy() != nullptr);
        EXPECT_EQ(built.back(), (std::pair<std::string, bool>("A", true)));
        EXPECT_FALSE(shown("A"));
        EXPECT_EQ(stack->floatingCopy()->geometry(), QRect(0, 4, 120, 40));

        // Over B: one step, the slot moves with it and the copy follows the pointer.
        co_await pointerTo(80, 80);
        EXPECT_EQ(*list, (List{"B", "A", "C", "D"}));
        EXPECT_EQ(slotGeometry("A"), QRect(0, 40, 120, 40));
        EXPECT_EQ(stack->floatingCopy()->geometry(), QRect(0, 40, 120, 40));
        co_await pointerTo(80, 125);
        EXPECT_EQ(*list, (List{"B", "C", "A", "D"}));
        EXPECT_FALSE(shown("A"));
        EXPECT_TRUE(shown("B"));
        std::filesystem::create_directories(DESKLOOM_TEST_OUTPUT_DIR);
        auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "reorderable-stack-mid-drag.png";
        EXPECT_TRUE(NSWindowImage(*window, 2).save(QString::fromStdString(path.string())));

        // Released 25 points below its slot: the copy glides up into it, then the element shows in place.
        co_await release();
        EXPECT_TRUE(stack->state()->isSettling());
        co_await Concurrency::sleep(Concurrency::milliseconds(60));
        CO_ASSERT_TRUE(stack->floatingCopy() != nullptr);
        int y = stack->floatingCopy()->y();
        EXPECT_GT(y, 80);
        EXPECT_LT(y, 105);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        EXPECT_EQ(stack->floatingCopy(), nullptr);
        EXPECT_FALSE(stack->state()->draggedItem());
        EXPECT_TRUE(shown("A"));
        EXPECT_EQ(*list, (List{"B", "C", "A", "D"}));
        window.reset();
    });
}

TEST_F(ReorderableStack, TheCopyKeepsToTheStacksAxis) {
    struct Case {
        const char* name;
        Strategy strategy;
        QPoint copyAt;
    };
    // A pressed at its centre and moved by (30, 10), inside its own slot: nothing moves but the copy.
    const std::vector<Case> cases{
        {"vertical", Strategy::vertical(Utils::StackHorizontalAlignment::leading), QPoint(0, 10)},
        {"horizontal", Strategy::horizontal(Utils::StackVerticalAlignment::top), QPoint(30, 0)},
        {"grid", Strategy::grid({{120}, {120}}, Utils::StackHorizontalAlignment::leading), QPoint(30, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run([&]() -> Task<void> {
            makeWindow(c.strategy, true, {"A", "B"});
            co_await press(80, 40);
            co_await pointerTo(110, 50);
            CO_ASSERT_TRUE(stack->floatingCopy() != nullptr);
            EXPECT_EQ(stack->floatingCopy()->pos(), c.copyAt);
            EXPECT_EQ(*list, (List{"A", "B"}));
            co_await release();
            window.reset();
        });
        built.clear();
    }
}

TEST_F(ReorderableStack, WithoutReorderingNoDragStartsAndNoFrameIsRecorded) {
    run([&]() -> Task<void> {
        makeWindow(Strategy::vertical(), false);
        co_await press(80, 40);
        co_await pointerTo(80, 90);
        co_await release();
        EXPECT_TRUE(stack->state()->itemFrames().empty());
        EXPECT_FALSE(stack->state()->draggedItem());
        EXPECT_EQ(*list, (List{"A", "B", "C", "D"}));
        for (const auto& [element, isDragging] : built) {
            EXPECT_FALSE(isDragging) << element;
        }
        window.reset();
    });
}

TEST_F(ReorderableStack, ElementsRemovedByTheModelMidDrag) {
    run([&]() -> Task<void> {
        makeWindow(Strategy::vertical());
        // C is dragged over D; the model drops D before the step runs: the step is dropped.
        co_await press(80, 120);
        co_await pointerTo(80, 124);
        EXPECT_EQ(stack->state()->draggedItem(), std::optional<std::string>("C"));
        stack->state()->dragChanged("C", {CGSizeMake(0, 40), CGPointMake(80, 160)});
        EXPECT_EQ(stack->state()->movingFromTo(), (std::optional<std::pair<int, int>>{{2, 3}}));
        list->pop_back();
        stack->reload();
        co_await settle();
        EXPECT_EQ(*list, (List{"A", "B", "C"}));
        EXPECT_EQ(stack->slotOf("D"), nullptr);
        // The drag goes on over the rest.
        co_await pointerTo(80, 70);
        EXPECT_EQ(*list, (List{"A", "C", "B"}));

        // The dragged element itself removed: its drag ends with it, and the release finds nothing to do.
        list->erase(list->begin() + 1);
        stack->reload();
        co_await settle();
        EXPECT_FALSE(stack->state()->draggedItem());
        EXPECT_EQ(stack->floatingCopy(), nullptr);
        co_await release();
        EXPECT_EQ(*list, (List{"A", "B"}));
        EXPECT_TRUE(shown("A"));
        EXPECT_TRUE(shown("B"));
        window.reset();
    });
}

// A reorder step moves the others aside with the default animation: half way through it the element passed over is
// drawn half way to its new slot, while its recorded frame is already the new one; then it rests there.
TEST_F(ReorderableStack, TheOthersMoveAsideWithTheDefaultAnimation) {
    run([&]() -> Task<void> {
        makeWindow(Strategy::vertical());
        co_await settle();
        co_await press(80, 40);
        co_await pointerTo(80, 44);
        co_await pointerTo(80, 80);
        CO_ASSERT_EQ(*list, (List{"B", "A", "C", "D"}));
        const auto start = Concurrency::ContinuousClock::now();
        EXPECT_TRUE(stack->isMovingAside());
        EXPECT_TRUE(CGRectEqualToRect(stack->state()->itemFrames().at("B"), CGRectMake(20, 20, 120, 40)));
        // C and D keep their places; A's slot is not seen.
        EXPECT_EQ(slotGeometry("C"), QRect(0, 80, 120, 40));

        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(175));
        const int y = slotGeometry("B").y();
        EXPECT_NEAR(y, 20, 4) << "half way from 40 to 0";
        EXPECT_TRUE(CGRectEqualToRect(stack->state()->itemFrames().at("B"), CGRectMake(20, 20, 120, 40)));
        // In the window's picture B's label is there, between its old and new places.
        WindowPicture picture(*window);
        const QColor label(200, 215, 240);
        EXPECT_TRUE(nearColor(picture.at(*stack, QPointF(5, y + 2)), label, 10));
        EXPECT_FALSE(nearColor(picture.at(*stack, QPointF(5, y - 3)), label, 10)) << "above it the window";

        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(400));
        co_await settle();
        EXPECT_FALSE(stack->isMovingAside());
        EXPECT_EQ(slotGeometry("B"), QRect(0, 0, 120, 40));
        co_await release();
        co_await Concurrency::sleep(Concurrency::milliseconds(300));
        EXPECT_EQ(slotGeometry("A"), QRect(0, 40, 120, 40));
        window.reset();
    });
}

} // namespace ReorderableStackTests
