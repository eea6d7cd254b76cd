#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Utils/Views/ReorderableStackState.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ReorderableStackStateTests {

using Concurrency::Task;
using Strategy = Utils::ReorderableForEachStrategy;
using State = Utils::ReorderableStackState<std::string>;
using List = std::vector<std::string>;

Task<void> turns(double seconds = 0) {
    co_await Concurrency::sleep(Concurrency::seconds(seconds > 0 ? seconds : 0.001));
}

// A list in a stack whose elements' frames are reported as a layout would place them.
struct StackFixture {
    std::shared_ptr<List> list;
    std::shared_ptr<State> state;

    StackFixture(Strategy strategy, List elements)
        : list(std::make_shared<List>(std::move(elements))),
          state(State::make(std::move(strategy), SwiftUI::Binding<List>::stored(list))) {}

    // Vertical: 100 × 40 rows from y 0; horizontal: 40 × 100 columns from x 0; grid: 2 columns of 50 × 50.
    void layOut() {
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto index = static_cast<double>(i);
            switch (state->strategy().kind) {
            case Strategy::Kind::vertical:
                state->recordFrame((*list)[i], CGRectMake(0, index * 40, 100, 40));
                break;
            case Strategy::Kind::horizontal:
                state->recordFrame((*list)[i], CGRectMake(index * 40, 0, 40, 100));
                break;
            case Strategy::Kind::grid:
                state->recordFrame((*list)[i], CGRectMake(static_cast<double>(i % 2) * 50, static_cast<double>(i / 2) * 50, 50, 50));
                break;
            }
        }
    }
    void drag(const std::string& item, CGPoint start, CGPoint now) {
        state->dragChanged(item, {CGSizeMake(now.x - start.x, now.y - start.y), now});
    }
};

TEST(ReorderableStackState, DragCasesPerStrategy) {
    struct Case {
        const char* name;
        Strategy strategy;
        CGPoint start;
        CGPoint pointer;
        List after;
    };
    const std::vector<Case> cases{
        {"vertical, A over B", Strategy::vertical(), {50, 20}, {50, 60}, {"B", "A", "C", "D"}},
        {"vertical, A straight over C", Strategy::vertical(), {50, 20}, {50, 100}, {"B", "C", "A", "D"}},
        {"vertical, x does not matter", Strategy::vertical(), {50, 20}, {900, 60}, {"B", "A", "C", "D"}},
        {"vertical, above the first", Strategy::vertical(), {50, 20}, {50, -30}, {"A", "B", "C", "D"}},
        {"vertical, below the last", Strategy::vertical(), {50, 20}, {50, 170}, {"A", "B", "C", "D"}},
        {"vertical, over its own slot", Strategy::vertical(), {50, 20}, {50, 30}, {"A", "B", "C", "D"}},
        {"horizontal, A over C", Strategy::horizontal(), {20, 50}, {100, 50}, {"B", "C", "A", "D"}},
        {"horizontal, y does not matter", Strategy::horizontal(), {20, 50}, {60, -500}, {"B", "A", "C", "D"}},
        {"grid, A over D", Strategy::grid({{}, {}}), {25, 25}, {75, 75}, {"B", "C", "D", "A"}},
        {"grid, A in a gap beside the grid", Strategy::grid({{}, {}}), {25, 25}, {150, 75}, {"A", "B", "C", "D"}},
        {"grid, far edges excluded", Strategy::grid({{}, {}}), {25, 25}, {100, 25}, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Concurrency::TestRuntime::run([&]() -> Task<void> {
            StackFixture stack(c.strategy, {"A", "B", "C", "D"});
            stack.layOut();
            stack.drag("A", c.start, c.start);
            EXPECT_EQ(stack.state->draggedItem(), std::optional<std::string>("A"));
            stack.drag("A", c.start, c.pointer);
            // The step runs a turn later, not inside the gesture callback.
            EXPECT_EQ(*stack.list, (List{"A", "B", "C", "D"}));
            co_await turns();
            EXPECT_EQ(*stack.list, c.after);
            stack.state.reset();
        });
    }
}

TEST(ReorderableStackState, AStepIsDispatchedOnceAndNotRepeatedWhileThePointerStays) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        StackFixture stack(Strategy::vertical(), {"A", "B", "C"});
        stack.layOut();
        stack.drag("A", {50, 20}, {50, 20});
        stack.drag("A", {50, 20}, {50, 60});
        stack.drag("A", {50, 20}, {50, 61});
        EXPECT_EQ(stack.state->movingFromTo(), (std::optional<std::pair<int, int>>{{0, 1}}));
        co_await turns();
        EXPECT_EQ(*stack.list, (List{"B", "A", "C"}));
        stack.layOut();
        // B's frame is now above the pointer and A's own frame is skipped: nothing moves again.
        stack.drag("A", {50, 20}, {50, 62});
        co_await turns();
        EXPECT_EQ(*stack.list, (List{"B", "A", "C"}));
        // The pending step is cleared when its animation is over.
        co_await turns(State::reorderAnimationDuration);
        EXPECT_FALSE(stack.state->movingFromTo());
        // Another element's gesture does not steer the drag.
        stack.drag("C", {50, 100}, {50, 10});
        co_await turns();
        EXPECT_EQ(*stack.list, (List{"B", "A", "C"}));
    });
}

TEST(ReorderableStackState, ADragStartsOnlyForAnElementWithAKnownFrame) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        StackFixture stack(Strategy::vertical(), {"A", "B"});
        stack.drag("A", {50, 20}, {50, 60});
        EXPECT_FALSE(stack.state->draggedItem());
        stack.layOut();
        stack.drag("A", {50, 20}, {50, 25});
        EXPECT_EQ(stack.state->draggedItemStartFrame(), std::optional<CGRect>(CGRectMake(0, 0, 100, 40)));
        EXPECT_TRUE(CGSizeEqualToSize(stack.state->dragTranslation(), CGSizeMake(0, 5)));
        co_return;
    });
}

TEST(ReorderableStackState, OnlyObservedFieldsThatReallyChangeNotify) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        StackFixture stack(Strategy::vertical(), {"A", "B"});
        stack.layOut();
        int changes = 0;
        auto track = [&] {
            Observation::withObservationTracking(
                [&] {
                    (void)stack.state->draggedItem();
                    (void)stack.state->draggedItemStartFrame();
                    (void)stack.state->dragTranslation();
                },
                [&] { ++changes; });
        };
        track();
        // Frames are bookkeeping.
        stack.state->recordFrame("A", CGRectMake(0, 0, 100, 41));
        EXPECT_EQ(changes, 0);
        stack.drag("A", {50, 20}, {50, 20});
        EXPECT_EQ(changes, 1);
        track();
        // The same translation again changes nothing observed.
        stack.drag("A", {50, 20}, {50, 20});
        EXPECT_EQ(changes, 1);
        co_return;
    });
}

TEST(ReorderableStackState, SettlingGlidesToTheSlotIgnoresEventsAndResets) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        StackFixture stack(Strategy::vertical(), {"A", "B", "C"});
        stack.layOut();
        stack.drag("A", {50, 20}, {50, 20});
        stack.drag("A", {50, 20}, {50, 65});
        co_await turns();
        stack.layOut();
        stack.state->dragEnded("A");
        EXPECT_TRUE(stack.state->isSettling());
        // From the start frame (y 0) to A's slot now (y 40).
        EXPECT_TRUE(CGSizeEqualToSize(stack.state->dragTranslation(), CGSizeMake(0, 40)));
        stack.drag("A", {50, 20}, {50, 110});
        stack.state->dragEnded("A");
        co_await turns();
        EXPECT_EQ(*stack.list, (List{"B", "A", "C"}));
        EXPECT_TRUE(CGSizeEqualToSize(stack.state->dragTranslation(), CGSizeMake(0, 40)));
        co_await turns(State::settleDuration);
        EXPECT_FALSE(stack.state->isSettling());
        EXPECT_FALSE(stack.state->draggedItem());
        EXPECT_FALSE(stack.state->draggedItemStartFrame());
        EXPECT_TRUE(CGSizeEqualToSize(stack.state->dragTranslation(), CGSizeZero));

        // A release without a known frame goes straight back to idle.
        stack.drag("B", {50, 20}, {50, 20});
        stack.state->dragEnded("C");
        EXPECT_EQ(stack.state->draggedItem(), std::optional<std::string>("B"));
        StackFixture unknown(Strategy::vertical(), {"X"});
        unknown.state->recordFrame("X", CGRectMake(0, 0, 10, 10));
        unknown.drag("X", {5, 5}, {5, 5});
        unknown.state = State::make(Strategy::vertical(), SwiftUI::Binding<List>::stored(unknown.list));
        unknown.state->dragEnded("X");
        EXPECT_FALSE(unknown.state->isSettling());
    });
}

// A step taken at dispatch and applied a turn later must not take another element or run out of range.
TEST(ReorderableStackState, AStaleStepIsDroppedWhenTheListChangedMeanwhile) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        // An element removed mid-drag: the step (2, 3) no longer fits the list.
        StackFixture removed(Strategy::vertical(), {"A", "B", "C", "D"});
        removed.layOut();
        removed.drag("C", {50, 100}, {50, 100});
        removed.drag("C", {50, 100}, {50, 140});
        removed.list->erase(removed.list->begin() + 3);
        co_await turns();
        EXPECT_EQ(*removed.list, (List{"A", "B", "C"}));
        EXPECT_FALSE(removed.state->movingFromTo());

        // The element at `from` is another one now: the model removed one before it.
        StackFixture shifted(Strategy::vertical(), {"A", "B", "C", "D"});
        shifted.layOut();
        shifted.drag("C", {50, 100}, {50, 100});
        shifted.drag("C", {50, 100}, {50, 20});
        shifted.list->erase(shifted.list->begin());
        co_await turns();
        EXPECT_EQ(*shifted.list, (List{"B", "C", "D"}));

        // Two steps dispatched before either ran: the second no longer starts at the dragged element.
        StackFixture quick(Strategy::vertical(), {"A", "B", "C", "D"});
        quick.layOut();
        quick.drag("A", {50, 20}, {50, 20});
        quick.drag("A", {50, 20}, {50, 60});
        quick.drag("A", {50, 20}, {50, 140});
        co_await turns();
        EXPECT_EQ(*quick.list, (List{"B", "A", "C", "D"}));
        EXPECT_FALSE(quick.state->movingFromTo());
        // The next move of the pointer takes it on from where it is.
        quick.layOut();
        quick.drag("A", {50, 20}, {50, 141});
        co_await turns();
        EXPECT_EQ(*quick.list, (List{"B", "C", "D", "A"}));
    });
}

} // namespace ReorderableStackStateTests
