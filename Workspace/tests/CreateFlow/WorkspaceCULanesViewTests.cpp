#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace WorkspaceCULanesViewTests {

using namespace CreateFlowViewsTesting;

std::vector<std::string> laneOrder(const std::vector<WorkspaceCUDisplayGroup>& groups) {
    std::vector<std::string> order;
    for (const auto& group : groups) {
        std::string lane = group.display.displayIdentifier + ":";
        for (const auto& option : group.options) {
            lane += " " + option.space.spaceUUID;
        }
        order.push_back(lane);
    }
    return order;
}

TEST(WorkspaceCULanesView, GroupsOptionsIntoLanesAfterThePlaceholders) {
    const auto first = WorkspaceTesting::display("ONE");
    struct Case {
        const char* name;
        std::vector<WorkspaceCUSpaceSnapshots> options;
        std::vector<WorkspaceDisplaySnapshot> placeholders;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing at all", {}, {}, {}},
        {"a placeholder without desktops keeps its lane", {}, {first}, {"ONE:"}},
        {"regular desktops by index, full-screen ones after",
         {option("ONE", "F2", 1, 1, true), option("ONE", "R2", 1, 0), option("ONE", "F1", 0, 1, true),
          option("ONE", "R1", 0, 0)},
         {},
         {"ONE: R1 R2 F1 F2"}},
        {"an unknown display gets its lane after the placeholders",
         {option("TWO", "X", 0, 0), option("ONE", "Y", 0, 0)},
         {first},
         {"ONE: Y", "TWO: X"}},
        {"a display seen only among the live options", {option("TWO", "X", 0, 0)}, {}, {"TWO: X"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(laneOrder(WorkspaceCULanesView::displayGroups(testCase.options, testCase.placeholders)),
                  testCase.expected);
    }
}

TEST(WorkspaceCULanesView, NumbersCardsWithinTheirKind) {
    struct Case {
        const char* name;
        std::vector<WorkspaceCUSpaceSnapshots> options;
        std::vector<long long> numbers;
        bool showsFullScreenNumber;
    };
    const std::vector<Case> cases = {
        {"regular desktops by index", {option("D", "R1", 0, 0), option("D", "R3", 2, 0)}, {1, 3}, false},
        {"one full-screen desktop shows no number", {option("D", "R1", 0, 0), option("D", "F", 3, 1, true)}, {1, 1}, false},
        {"two full-screen desktops are numbered in lane order",
         {option("D", "F1", 0, 1, true), option("D", "F2", 2, 1, true)},
         {1, 2},
         true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto group = WorkspaceCULanesView::displayGroups(testCase.options, {}).at(0);
        auto values = WorkspaceCULanesView::cardValues(group, {"D-R1"});
        std::vector<long long> numbers;
        for (const auto& value : values) {
            numbers.push_back(value.number);
            EXPECT_EQ(value.layoutNumber, value.number);
            EXPECT_EQ(value.showsFullScreenNumber, testCase.showsFullScreenNumber);
        }
        EXPECT_EQ(numbers, testCase.numbers);
        EXPECT_EQ(values[0].isSelected, group.options[0].id() == "D-R1");
    }
}

TEST(WorkspaceCULanesView, RevealsTheLaterOfTheNewCards) {
    using Lane = WorkspaceCUDesktopLane;
    EXPECT_EQ(Lane::optionToReveal({}, {"a", "b"}), std::nullopt) << "the first filling does not scroll";
    EXPECT_EQ(Lane::optionToReveal({"a"}, {"a", "b", "c"}), "c");
    EXPECT_EQ(Lane::optionToReveal({"a", "b"}, {"b", "a"}), std::nullopt);
    EXPECT_EQ(Lane::optionToReveal({"a", "b"}, {"a"}), std::nullopt);
}

class WorkspaceCULanesViewOnMac : public CreateFlowViewMac {};

TEST_F(WorkspaceCULanesViewOnMac, AClickTogglesTheDesktopAndItsLook) {
    auto model = makeModel();
    model->applySnapshots({option("DISPLAY-A", "A1", 0, 2), option("DISPLAY-A", "A2", 1, 0)});
    WorkspaceCULanesView lanes(model, {}, true);
    lanes.resize(760, 400);
    ASSERT_EQ(lanes.lanes().size(), 1u);
    auto cards = lanes.lanes()[0]->cards();
    ASSERT_EQ(cards.size(), 2u);
    const auto previewID = cards[0]->livePreviewBindingID();
    EXPECT_TRUE(cards[0]->values().isSelected);
    auto* cell = cards[0]->cell();
    QPointF middle(cell->width() / 2.0, cell->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, cell->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(cell, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, cell->mapToGlobal(middle), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(cell, &release);
    EXPECT_TRUE(model->selectedLiveOptionIDs().empty());
    lanes.refresh();
    cards = lanes.lanes()[0]->cards();
    EXPECT_FALSE(cards[0]->values().isSelected);
    EXPECT_TRUE(cards[0]->cell()->fields().isLowGrayscale);
    EXPECT_DOUBLE_EQ(cards[0]->captionOpacity(), 0.55);
    EXPECT_EQ(cards[0]->livePreviewBindingID(), previewID) << "the card kept its identity";

    // Two new desktops appended to a lane with cards: the later one is brought into view.
    model->applySnapshots({option("DISPLAY-A", "A1", 0, 2), option("DISPLAY-A", "A2", 1, 0),
                           option("DISPLAY-A", "A3", 2, 0), option("DISPLAY-A", "A4", 3, 0)});
    lanes.refresh();
    EXPECT_EQ(lanes.lanes()[0]->lastScrolledOptionID(), "DISPLAY-A-A4");
}

} // namespace WorkspaceCULanesViewTests
