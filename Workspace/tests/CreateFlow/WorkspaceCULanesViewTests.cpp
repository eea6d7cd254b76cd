/*
 * Checks how desktop snapshots become lanes of cards, and how the lanes view shows and animates
 * them. The plain tests call the static helpers on literal snapshots. The fixture tests feed a
 * model with applySnapshots, build a lanes view over it and read back its lanes, cards and cells.
 * A change to the model is followed by refresh() before the widgets are read. Tests that follow an
 * animation run inside a coroutine and sleep between readings, so they see a value at its start,
 * on its way and at its end.
 */
#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace WorkspaceCULanesViewTests {

using namespace CreateFlowViewsTesting;

// Flattens groups to one string per lane, so that one comparison covers the order of the lanes and
// of the desktops in them. A display ONE holding R1 and R2 gives "ONE: R1 R2", and one without
// desktops gives "ONE:" with no trailing space.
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

// The cases fix two orders: lanes follow the placeholders first and then the displays found among
// the options, while in a lane regular desktops come before full-screen ones, each kind by its
// index. The options are listed out of order on purpose, so an implementation that kept the input
// order would fail.
TEST(WorkspaceCULanesView, GroupsOptionsIntoLanesAfterThePlaceholders) {
    const auto first = WorkspaceTesting::display("ONE");
    struct Case {
        // Printed through SCOPED_TRACE, so a failure inside the loop names its case.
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

// A card's number counts within its kind. A regular desktop shows its index plus one, so index 2
// gives 3 even though index 1 is absent. Full-screen desktops count from 1 by their place in the
// lane, so those at indexes 0 and 2 become 1 and 2.
TEST(WorkspaceCULanesView, NumbersCardsWithinTheirKind) {
    struct Case {
        const char* name;
        std::vector<WorkspaceCUSpaceSnapshots> options;
        std::vector<long long> numbers;
        // Expected for every card of the group, regular ones included, and true only once the lane
        // holds two full-screen desktops.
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
        // Each case uses the single display D, so there is one group; at(0) throws if grouping
        // returned none.
        auto group = WorkspaceCULanesView::displayGroups(testCase.options, {}).at(0);
        // The second argument is the set of chosen ids. An id joins display and desktop with a
        // hyphen, so "D-R1" is desktop R1 on display D.
        auto values = WorkspaceCULanesView::cardValues(group, {"D-R1"});
        std::vector<long long> numbers;
        for (const auto& value : values) {
            numbers.push_back(value.number);
            EXPECT_EQ(value.layoutNumber, value.number);
            EXPECT_EQ(value.showsFullScreenNumber, testCase.showsFullScreenNumber);
        }
        EXPECT_EQ(numbers, testCase.numbers);
        // R1 leads the lane in the first two cases and must be selected. In the third the lane
        // starts with F1, so the same line expects an unselected card.
        EXPECT_EQ(values[0].isSelected, group.options[0].id() == "D-R1");
    }
}

TEST(WorkspaceCULanesView, RevealsTheLaterOfTheNewCards) {
    using Lane = WorkspaceCUDesktopLane;
    EXPECT_EQ(Lane::optionToReveal({}, {"a", "b"}), std::nullopt) << "the first filling does not scroll";
    // The arguments are the ids before and after a change. Both b and c are new here, and the
    // later one wins; a mere reordering or a removal, as in the next two lines, reveals nothing.
    EXPECT_EQ(Lane::optionToReveal({"a"}, {"a", "b", "c"}), "c");
    EXPECT_EQ(Lane::optionToReveal({"a", "b"}, {"b", "a"}), std::nullopt);
    EXPECT_EQ(Lane::optionToReveal({"a", "b"}, {"a"}), std::nullopt);
}

class WorkspaceCULanesViewOnMac : public CreateFlowViewMac {};

// Follows one desktop through a real mouse click: the cell's events reach the model, and refresh()
// then carries the new choice back into the card's look without replacing the card's preview
// layout.
TEST_F(WorkspaceCULanesViewOnMac, AClickTogglesTheDesktopAndItsLook) {
    auto model = makeModel();
    // A1 has two windows and is therefore chosen on first sight, while A2 has none and stays
    // unchosen. That is why one click on A1 is enough to leave the selection empty further down.
    model->applySnapshots({option("DISPLAY-A", "A1", 0, 2), option("DISPLAY-A", "A2", 1, 0)});
    WorkspaceCULanesView lanes(model, {}, true);
    lanes.resize(760, 400);
    ASSERT_EQ(lanes.lanes().size(), 1u);
    auto cards = lanes.lanes()[0]->cards();
    ASSERT_EQ(cards.size(), 2u);
    // Remembered before the click, to show afterwards that the refresh kept the card's preview and
    // did not make a new one.
    const auto previewID = cards[0]->livePreviewBindingID();
    EXPECT_TRUE(cards[0]->values().isSelected);
    // The cell holds the card's preview layout and draws its own tile of it.
    ASSERT_TRUE(cards[0]->cell()->fields().binding);
    EXPECT_EQ(cards[0]->cell()->fields().binding->id, previewID);
    // One preview window for each of the two windows given to A1.
    EXPECT_EQ(cards[0]->cell()->fields().binding->windows.size(), 2u);
    ASSERT_NE(cards[0]->previewTile(), nullptr);
    EXPECT_EQ(cards[0]->previewTile()->parentWidget(), cards[0]->cell());
    EXPECT_FALSE(cards[0]->previewTile()->isLowGrayscale());
    EXPECT_EQ(cards[1]->previewTile(), nullptr) << "a desktop without windows shows no tile";
    auto* cell = cards[0]->cell();
    // The centre of the cell in its own coordinates; mapToGlobal gives the matching screen
    // position that the event also carries.
    QPointF middle(cell->width() / 2.0, cell->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, cell->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(cell, &press);
    // For a release, Qt reports the button that went up and, separately, the buttons still held,
    // hence LeftButton followed by NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, middle, cell->mapToGlobal(middle), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(cell, &release);
    EXPECT_TRUE(model->selectedLiveOptionIDs().empty());
    lanes.refresh();
    // The list of cards is read again, as the refresh may have changed it.
    cards = lanes.lanes()[0]->cards();
    EXPECT_FALSE(cards[0]->values().isSelected);
    EXPECT_TRUE(cards[0]->cell()->fields().isLowGrayscale);
    EXPECT_TRUE(cards[0]->previewTile()->isLowGrayscale());
    // An unchosen desktop's caption is dimmed to 0.55 of full opacity, alongside the grey look of
    // its cell and its tile.
    EXPECT_DOUBLE_EQ(cards[0]->captionOpacity(), 0.55);
    EXPECT_EQ(cards[0]->livePreviewBindingID(), previewID) << "the card kept its identity";

    // Two new desktops appended to a lane with cards: the later one is brought into view.
    model->applySnapshots({option("DISPLAY-A", "A1", 0, 2), option("DISPLAY-A", "A2", 1, 0),
                           option("DISPLAY-A", "A3", 2, 0), option("DISPLAY-A", "A4", 3, 0)});
    lanes.refresh();
    EXPECT_EQ(lanes.lanes()[0]->lastScrolledOptionID(), "DISPLAY-A-A4");
}

// Three animations are followed in one run: the cards' first fade, a caption dimming after a
// click, and a new display's lane fading in. Each is read before it moves and part of the way
// through, and a final sleep of one second lets them all reach their ends.
TEST_F(WorkspaceCULanesViewOnMac, LanesCardsAndContentMoveWithTheirSprings) {
    auto model = makeModel();
    const auto other = WorkspaceTesting::display("DISPLAY-B");
    model->applySnapshots({option("DISPLAY-A", "A1", 0, 2)});
    run([&]() -> Task<void> {
        // The last argument says whether a first capture has happened. With false the lanes
        // themselves stand at once, but their cards stay invisible until setPlaceholders passes
        // true below.
        WorkspaceCULanesView lanes(model, {other}, false);
        lanes.resize(760, 600);
        EXPECT_EQ(lanes.lanes().size(), 2u);
        // GoogleTest's ASSERT macros contain a plain return, which a coroutine may not use. The
        // count is therefore expected first and then tested again to leave with co_return before
        // an index goes out of range.
        if (lanes.lanes().size() != 2u) {
            co_return;
        }
        auto* first = lanes.lanes()[0];
        EXPECT_DOUBLE_EQ(first->presence(), 1) << "the first lanes are there at once";
        EXPECT_DOUBLE_EQ(first->contentOpacity(), 0) << "cards invisible before the first capture";

        // The first capture: the cards fade in over 0.2 s, easing out.
        lanes.setPlaceholders({}, true);
        co_await Concurrency::sleep(std::chrono::milliseconds(50));
        co_await settle();
        // Read again because the lane at index 0 can be another one now: displayGroups puts
        // placeholder lanes first, so B's lane stood ahead of A's until the placeholders were
        // dropped.
        first = lanes.lanes()[0];
        EXPECT_GT(first->contentOpacity(), 0);
        EXPECT_LT(first->contentOpacity(), 1);
        EXPECT_EQ(lanes.leavingLanes().size(), 1u) << "the placeholder lane of B fades out";

        // A click: the caption dims along the selection spring.
        auto* card = first->cards().at(0);
        EXPECT_DOUBLE_EQ(card->shownCaptionOpacity(), 1);
        model->toggleLiveOption("DISPLAY-A-A1");
        lanes.refresh();
        // captionOpacity() is the target and jumps at once, while shownCaptionOpacity() is what is
        // drawn and still reads 1 until a frame has passed.
        EXPECT_DOUBLE_EQ(card->captionOpacity(), 0.55);
        EXPECT_DOUBLE_EQ(card->shownCaptionOpacity(), 1) << "nothing moves before the next frame";
        co_await Concurrency::sleep(std::chrono::milliseconds(40));
        co_await settle();
        EXPECT_LT(card->shownCaptionOpacity(), 1);
        // The lower bound sits a little under the target of 0.55, leaving room for a spring that
        // runs slightly past it.
        EXPECT_GT(card->shownCaptionOpacity(), 0.5);

        // A display that comes fades its lane in.
        model->applySnapshots({option("DISPLAY-A", "A1", 0, 2), option("DISPLAY-C", "C1", 0, 1)});
        lanes.refresh();
        EXPECT_EQ(lanes.lanes().size(), 2u);
        if (lanes.lanes().size() != 2u) {
            co_return;
        }
        auto* arriving = lanes.lanes()[1];
        EXPECT_DOUBLE_EQ(arriving->presence(), 0);
        co_await Concurrency::sleep(std::chrono::milliseconds(50));
        co_await settle();
        EXPECT_GT(arriving->presence(), 0);
        EXPECT_LT(arriving->presence(), 1);

        co_await Concurrency::sleep(std::chrono::seconds(1));
        co_await settle();
        EXPECT_DOUBLE_EQ(arriving->presence(), 1);
        EXPECT_DOUBLE_EQ(lanes.lanes()[0]->contentOpacity(), 1);
        // A1 was un-chosen by the toggle and the later capture did not choose it again, so its
        // caption rests at 0.55 and not at 1.
        EXPECT_DOUBLE_EQ(card->shownCaptionOpacity(), 0.55);
        EXPECT_TRUE(lanes.leavingLanes().empty()) << "a faded lane is gone";
    });
}

// When a display goes, the lane below it must keep its widget and travel from its old position to
// the freed one, while the removed lane is held among the leaving lanes until its fade ends.
TEST_F(WorkspaceCULanesViewOnMac, LanesThatStaySlideToTheirNewPlaces) {
    auto model = makeModel();
    // A1 without windows is not chosen, so its lane goes with its display.
    model->applySnapshots({option("DISPLAY-A", "A1", 0, 0), option("DISPLAY-B", "B1", 0, 1)});
    run([&]() -> Task<void> {
        WorkspaceCULanesView lanes(model, {}, true);
        lanes.resize(760, 900);
        // Forces the layout to run now, as the view is never shown here and the y positions read
        // below would otherwise not be set yet.
        lanes.layout()->activate();
        if (lanes.lanes().size() != 2u) {
            ADD_FAILURE() << "two lanes expected";
            co_return;
        }
        auto* lower = lanes.lanes()[1];
        const int startY = lower->y();
        // The upper lane's position is where the lower lane has to end up once the upper one is
        // gone.
        const int endY = lanes.lanes()[0]->y();
        EXPECT_GT(startY, endY);

        // The first display goes: its lane fades where it stood, the other slides up into its place.
        model->applySnapshots({option("DISPLAY-B", "B1", 0, 1)});
        lanes.refresh();
        // Comparing pointers shows that the lane object itself was kept, not replaced by a new one
        // for the same display.
        EXPECT_EQ(lanes.lanes(), std::vector<WorkspaceCUDesktopLane*>{lower});
        EXPECT_EQ(lower->y(), startY) << "it starts where it stood";
        co_await Concurrency::sleep(std::chrono::milliseconds(50));
        EXPECT_LT(lower->y(), startY);
        EXPECT_GT(lower->y(), endY);
        co_await Concurrency::sleep(std::chrono::seconds(1));
        co_await settle();
        EXPECT_EQ(lower->y(), endY);
        EXPECT_TRUE(lanes.leavingLanes().empty());

        // A change of the cards alone moves no lane.
        model->applySnapshots({option("DISPLAY-B", "B1", 0, 1), option("DISPLAY-B", "B2", 1, 0)});
        lanes.refresh();
        co_await Concurrency::sleep(std::chrono::milliseconds(50));
        // Adding B2 changes the lane's cards but not its place, so even in the middle of a
        // possible slide the position is exactly the old one.
        EXPECT_EQ(lower->y(), endY);
    });
}

// A lane's header: the "display" symbol, then the name, cut in the middle when the lane is too narrow for it.
TEST_F(WorkspaceCULanesViewOnMac, TheHeaderShowsTheDisplaySymbolAndCutsALongNameInTheMiddle) {
    const std::string longName = "Studio display on the left of the desk beside the window, mounted on an arm that "
                                 "swings out over the keyboard tray";
    auto shown = option("LONG", "S", 0, 1);
    // The display is stored in the snapshot, in its space and in each window. All three get the
    // long name so that they describe the same display.
    shown.display.name = longName;
    shown.space.display = shown.display;
    for (auto& window : shown.windows) {
        window.display = shown.display;
    }
    auto model = makeModel();
    model->applySnapshots({shown});
    WorkspaceCULanesView lanes(model, {}, true);
    lanes.resize(780, lanes.sizeHint().height());
    lanes.layout()->activate();
    // The outer layout places the lane, and the lane's own layout then places the header. Both
    // have to run before the header's width decides where the name is cut.
    lanes.lanes().at(0)->layout()->activate();
    savePNG(lanes, "lanes-long-display-name.png", lanes.size());
    auto* header = lanes.lanes().at(0)->title();
    EXPECT_EQ(header->name().toStdString(), longName);
    const QString drawn = header->shownName();
    // U+2026 is the single ellipsis character put in place of the removed middle.
    EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
    EXPECT_TRUE(drawn.startsWith("Studio display")) << "the start stays";
    EXPECT_TRUE(drawn.endsWith("keyboard tray")) << "and the end";
    // Text, symbol and the gap between them are added up, since together they have to fit into the
    // header's width.
    EXPECT_LE(header->fontMetrics().horizontalAdvance(drawn) + header->symbolRect().width() +
                  CreateFlowDisplayHeader::spacing,
              header->width())
        << "on one line within the header";

    QImage picture(lanes.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    lanes.render(&picture);
    // The symbol's rectangle is relative to the header but the picture shows the whole view, so it
    // is shifted by the header's position in the view.
    const QPoint origin = header->mapTo(&lanes, QPoint(0, 0));
    const QRect symbol = header->symbolRect().toAlignedRect().translated(origin);
    EXPECT_GT(inkIn(picture, symbol, QPoint(2, 2)), 8) << "the display symbol before the name";
    // The symbol is in the secondary style: grey, never the name's full black.
    int darkest = 255;
    // The red channel alone is enough to measure a grey, whose three channels are equal. The
    // darkest pixel must lie above 60, so not black, and below 200, so that something was clearly
    // drawn on the white.
    for (int y = symbol.top(); y <= symbol.bottom(); ++y) {
        for (int x = symbol.left(); x <= symbol.right(); ++x) {
            darkest = std::min(darkest, picture.pixelColor(x, y).red());
        }
    }
    EXPECT_GT(darkest, 60);
    EXPECT_LT(darkest, 200);
    // The name runs to the header's end and not beyond it.
    const QRect tail(origin.x() + header->width() - 60, origin.y(), 60, header->height());
    EXPECT_GT(inkIn(picture, tail, QPoint(2, 2)), 10);
}

// A tall, narrow display's cards are narrower than their texts: the desktop's name under the picture and the
// window count under it are drawn whole, never cut at the card's edges.
TEST_F(WorkspaceCULanesViewOnMac, ANarrowPortraitCardShowsItsNameAndCountWhole) {
    auto portrait = option("PORTRAIT", "P10", 9, 27);
    // The frame is 1080 by 2560, and the new display is copied into the space and the windows as
    // well, so that no part still describes the old shape.
    portrait.display.frame = CGRectMake(1440, 0, 1080, 2560);
    portrait.space.display = portrait.display;
    for (auto& window : portrait.windows) {
        window.display = portrait.display;
    }
    auto model = makeModel();
    model->applySnapshots({portrait});
    WorkspaceCULanesView lanes(model, {}, true);
    lanes.resize(780, 400);
    lanes.show();
    // The lane's and its scroller's layouts settle over a few turns.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
    const auto picture = savePNG(lanes, "lanes-narrow-portrait-card.png", lanes.size());
    auto* card = lanes.lanes().at(0)->cards().at(0);
    auto* cell = card->cell();
    const QRectF drawnCard = cell->cardRect();
    // The width follows from the display's shape: at a height of 144 it is 144 × 1080 / 2560 =
    // 60.75.
    EXPECT_NEAR(drawnCard.width(), 60.75, 0.01) << "the card keeps the display's shape";

    // The desktop has index 9, and names count from 1.
    const QString name = QStringLiteral("Desktop 10");
    const double nameWidth = QFontMetricsF(WorkspaceDesktopCanvasCell::labelFont()).horizontalAdvance(name);
    ASSERT_GT(nameWidth, drawnCard.width()) << "the name is wider than the card";
    EXPECT_GE(cell->labelRect().width(), nameWidth) << "the name has the room it needs";
    // Its first and last letters are drawn, beyond either side of the card.
    const QPoint label = cell->mapTo(&lanes, cell->labelRect().topLeft().toPoint());
    // The width of the label that sticks out on either side of the card, rounded down. A label 80
    // wide over a card of 60.75 would give (80 - 60.75) / 2 = 9.625, so 9. Ink in both strips
    // shows that neither end of the name was cut off.
    const int beside = static_cast<int>(std::floor((cell->labelRect().width() - drawnCard.width()) / 2));
    // A reference point for the background, six pixels above and to the left of the cell.
    const QPoint paper = cell->mapTo(&lanes, QPoint(0, 0)) - QPoint(6, 6);
    EXPECT_GT(inkIn(picture, QRect(label, QSize(beside, qRound(cell->labelRect().height()))), paper), 4);
    EXPECT_GT(inkIn(picture,
                    QRect(label + QPoint(qRound(cell->labelRect().width()) - beside, 0),
                          QSize(beside, qRound(cell->labelRect().height()))),
                    paper),
              4);

    auto* caption = card->caption();
    EXPECT_EQ(caption->text().toStdString(), "27 windows");
    EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    // QRect::right() is the last column inside the rectangle, x + width - 1, so one is added to
    // get the true edge.
    EXPECT_GE(card->width(), caption->geometry().right() + 1) << "the count lies inside its card";
}

} // namespace WorkspaceCULanesViewTests
