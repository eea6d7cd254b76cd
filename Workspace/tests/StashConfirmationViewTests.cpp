#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/StashViews/StashNoteTextView.hpp"
#include "Workspace/tests/StashPictureTesting.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QKeyEvent>
#include <QLabel>
#include <QFontMetricsF>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace StashConfirmationViewTests {

using namespace StashPictureTesting;
using namespace WorkspaceTesting;
using Selection = Workspace::StashCheckbox::Selection;

std::vector<StashQuitCandidate> candidatesNamed(std::vector<std::string> names) {
    std::vector<StashQuitCandidate> candidates;
    for (const auto& name : names) {
        candidates.push_back(StashQuitCandidate{"com.example." + name, name, std::nullopt});
    }
    return candidates;
}

class StashConfirmationView : public StoreTest {
protected:
    StashConfirmationView() { TestSupport::qtApplication(); }
    ~StashConfirmationView() override { Workspace::StashConfirmationView::setSaveStashAsWorkspace(nullptr); }

    std::unique_ptr<Workspace::StashConfirmationView> makeView(std::vector<StashQuitCandidate> candidates,
                                                               std::set<std::string> selected) {
        return std::make_unique<Workspace::StashConfirmationView>(
            store, std::move(candidates), std::move(selected), [this] { ++cancels; },
            [this](StashExecutionOptions options) { confirmed.push_back(std::move(options)); });
    }
    static bool press(QWidget& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers,
                        key == Qt::Key_Escape ? QString(QChar(0x1b)) : QStringLiteral("\r"));
        event.setAccepted(false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    void putStash() {
        onTheVirtualClock([&] {
            store->setStashedWorkspace(StashedWorkspace{emptyProfile("Stash"), "", Foundation::Date::now()});
        });
    }

    std::shared_ptr<WorkspaceStore> store = makeStore();
    int cancels = 0;
    std::vector<StashExecutionOptions> confirmed;
};

TEST_F(StashConfirmationView, SelectAllCyclesThroughOneOfThreeAllAndNone) {
    auto view = makeView(candidatesNamed({"A", "B", "C"}), {"com.example.B"});
    auto* button = view->selectAllButton();
    struct Step {
        Selection selection;
        const char* title;
        const char* count;
    };
    const Step steps[] = {
        {Selection::mixed, "Select All", "1/3"},
        {Selection::on, "Deselect All", "3/3"},
        {Selection::off, "Select All", "0/3"},
        {Selection::on, "Deselect All", "3/3"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(button->selection(), step.selection) << step.count;
        EXPECT_EQ(button->title().toStdString(), step.title) << step.count;
        EXPECT_EQ(button->countText().toStdString(), step.count);
        EXPECT_EQ(button->toolTip(), button->title());
        button->click();
    }
    // Every row follows the set: the last press cleared all three.
    for (auto* cell : view->candidateCells()) {
        EXPECT_FALSE(cell->isChecked()) << cell->candidate().localizedName;
    }
    view->candidateCells()[0]->click();
    EXPECT_EQ(view->selectedBundleIDs(), std::set<std::string>{"com.example.A"});
    EXPECT_EQ(button->selection(), Selection::mixed);
}

TEST_F(StashConfirmationView, TheListIsSizedFromTheCandidateCountAndAbsentWithoutCandidates) {
    const std::pair<std::size_t, double> heights[] = {{1, 40}, {2, 40}, {3, 72}, {10, 168}, {11, 180}, {12, 180}};
    for (auto [count, height] : heights) {
        EXPECT_EQ(Workspace::StashConfirmationView::candidateListHeight(count), height) << count;
    }
    std::vector<std::string> names;
    for (int index = 0; index < 12; ++index) {
        names.push_back("App" + std::to_string(index));
    }
    auto twelve = makeView(candidatesNamed(names), {});
    EXPECT_EQ(twelve->candidateList()->height(), 180);

    // No candidates: no list and no select-all; the initial selection goes through unchanged.
    auto none = makeView({}, {"com.example.gone"});
    EXPECT_EQ(none->candidateList(), nullptr);
    EXPECT_EQ(none->selectAllButton(), nullptr);
    none->confirm();
    ASSERT_EQ(confirmed.size(), 1U);
    EXPECT_EQ(confirmed[0].targetBundleIdentifiers, std::set<std::string>{"com.example.gone"});
    EXPECT_TRUE(confirmed[0].reduceDesktopsToSingle);
}

TEST_F(StashConfirmationView, TheNoteIsConfirmedTrimmedAtBothEnds) {
    const std::pair<const char*, const char*> notes[] = {
        {"  first\nsecond \n\n", "first\nsecond"},
        {" \n \t\n ", ""},
        {"as is", "as is"},
        {"", ""},
    };
    for (auto [typed, sent] : notes) {
        auto view = makeView(candidatesNamed({"A"}), {});
        view->noteInput()->textView()->setPlainText(QString::fromUtf8(typed));
        view->setReduceDesktopsToSingle(false);
        view->confirm();
        ASSERT_FALSE(confirmed.empty());
        EXPECT_EQ(confirmed.back().note, sent) << typed;
        EXPECT_FALSE(confirmed.back().reduceDesktopsToSingle);
    }
}

TEST_F(StashConfirmationView, TheFindersRowMayWrapAndSaysItClosesWindows) {
    auto view = makeView({StashQuitCandidate{"com.apple.finder", "Finder", std::nullopt},
                          StashQuitCandidate{"com.example.long", "A Rather Long Application Name", std::nullopt}},
                         {});
    auto cells = view->candidateCells();
    ASSERT_EQ(cells.size(), 2U);
    EXPECT_EQ(cells[0]->nameLabel()->text(), QStringLiteral("Finder"));
    EXPECT_EQ(cells[0]->toolTip(), QStringLiteral("Close Finder Windows"));
    EXPECT_EQ(cells[0]->nameLineLimit(), 2);
    EXPECT_TRUE(cells[0]->nameLabel()->wordWrap());
    EXPECT_EQ(cells[1]->toolTip(), QStringLiteral("A Rather Long Application Name"));
    EXPECT_EQ(cells[1]->nameLineLimit(), 1);
    EXPECT_FALSE(cells[1]->nameLabel()->wordWrap());
}

TEST_F(StashConfirmationView, ReplaceStashFollowsTheStoreThroughSaveAsWorkspace) {
    putStash();
    // What the workspace controller's command does, by the user's answer.
    enum class Answer { declined, saved, failed };
    Answer answer = Answer::declined;
    int asked = 0;
    Workspace::StashConfirmationView::setSaveStashAsWorkspace([&](const std::shared_ptr<WorkspaceStore>& on) {
        ++asked;
        EXPECT_EQ(on, store);
        if (answer == Answer::saved) {
            onTheVirtualClock([&] { on->saveStashAsProfile(); });
        }
        // Declined or failed: the stash stays (a failure is the controller's to show).
    });
    auto view = makeView(candidatesNamed({"A"}), {});
    EXPECT_TRUE(view->existingStashBlock()->isVisibleTo(view.get()));
    EXPECT_EQ(view->confirmTitle(), QStringLiteral("Replace Stash"));

    for (auto step : {Answer::declined, Answer::failed}) {
        answer = step;
        view->saveAsWorkspaceButton()->click();
        EXPECT_TRUE(view->existingStashBlock()->isVisibleTo(view.get()));
        EXPECT_EQ(view->confirmTitle(), QStringLiteral("Replace Stash"));
    }
    answer = Answer::saved;
    view->saveAsWorkspaceButton()->click();
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(store->stashedWorkspace());
    EXPECT_FALSE(view->existingStashBlock()->isVisibleTo(view.get()));
    EXPECT_EQ(view->confirmTitle(), QStringLiteral("Stash"));
    EXPECT_TRUE(view->confirmButton()->text().startsWith(QStringLiteral("Stash")));

    // A stash appearing while the form is shown brings the warning back.
    putStash();
    EXPECT_TRUE(view->existingStashBlock()->isVisibleTo(view.get()));
    EXPECT_EQ(view->confirmTitle(), QStringLiteral("Replace Stash"));
}

TEST_F(StashConfirmationView, ReturnAndEscapeInsideTheNoteFieldAndOutside) {
    auto view = makeView(candidatesNamed({"A"}), {"com.example.A"});
    auto* field = view->noteInput()->textView();
    field->setPlainText(QStringLiteral("note"));
    field->moveCursor(QTextCursor::End);

    EXPECT_TRUE(press(*field, Qt::Key_Return, Qt::ShiftModifier));
    EXPECT_TRUE(confirmed.empty());
    EXPECT_EQ(view->note(), "note\n");
    EXPECT_TRUE(press(*field, Qt::Key_Return));
    ASSERT_EQ(confirmed.size(), 1U);
    EXPECT_EQ(confirmed[0].note, "note");
    EXPECT_EQ(confirmed[0].targetBundleIdentifiers, std::set<std::string>{"com.example.A"});
    EXPECT_TRUE(press(*field, Qt::Key_Escape));
    EXPECT_EQ(cancels, 1);

    // Outside the field Return presses the confirm button; Escape is left to the panel.
    EXPECT_TRUE(press(*view, Qt::Key_Return));
    EXPECT_EQ(confirmed.size(), 2U);
    EXPECT_FALSE(press(*view, Qt::Key_Escape));
    EXPECT_EQ(cancels, 1);
    view->cancelButton()->click();
    EXPECT_EQ(cancels, 2);
}

TEST_F(StashConfirmationView, TheWarningStartsWithTheAmberTriangle) {
    putStash();
    auto view = makeView(candidatesNamed({"A"}), {});
    auto image = renderedOver(*view, Qt::white);
    QLabel* text = nullptr;
    for (auto* label : view->existingStashBlock()->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Replaces existing stash ("))) {
            text = label;
        }
    }
    ASSERT_NE(text, nullptr);
    // Between the block's leading padding and the text: the triangle, in amber.
    const QRect block = rectIn(*view->existingStashBlock(), *view);
    const QRect line = rectIn(*text, *view);
    const QRect before(block.left() + 10, line.top(), line.left() - block.left() - 10, line.height());
    EXPECT_GE(countNear(image, before, amber, 12), 4) << "no amber where the symbol goes";
}

TEST_F(StashConfirmationView, TheQuitListLiesOnARoundedBorderedBlockOfTheControlBackground) {
    auto view = makeView(candidatesNamed({"A", "B", "C"}), {});
    const QColor backdrop(128, 128, 128);
    // The control background (white, or the dark grey 30) at 0.7 light and 0.45 dark, the border primary at 0.1.
    struct Case {
        SwiftUI::ColorScheme scheme;
        int inside;
        int border;
    };
    for (auto test : {Case{SwiftUI::ColorScheme::light, 217, 199}, Case{SwiftUI::ColorScheme::dark, 84, 98}}) {
        SCOPED_TRACE(test.scheme == SwiftUI::ColorScheme::dark ? "dark" : "light");
        view->setColorScheme(test.scheme);
        auto image = renderedOver(*view, backdrop);
        const QRect list = rectIn(*view->candidateList(), *view);
        // In the list's 6-point margin, beside the first row.
        EXPECT_TRUE(near(image.pixelColor(list.left() + 3, list.center().y()), QColor(test.inside, test.inside, test.inside), 3))
            << image.pixelColor(list.left() + 3, list.center().y()).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(list.center().x(), list.top()), QColor(test.border, test.border, test.border), 4))
            << image.pixelColor(list.center().x(), list.top()).name().toStdString();
        // The corner is rounded off: the backdrop shows.
        EXPECT_TRUE(near(image.pixelColor(list.topLeft()), backdrop, 2));
        // The names are in the primary colour of the scheme: dark on the light block, light on the dark one.
        const QRect name = rectIn(*view->candidateCells()[0]->nameLabel(), *view);
        const int blue = brightestBlue(image, name);
        int darkest = 255;
        for (int y = name.top(); y <= name.bottom(); ++y) {
            for (int x = name.left(); x <= name.right(); ++x) {
                darkest = std::min(darkest, image.pixelColor(x, y).blue());
            }
        }
        if (test.scheme == SwiftUI::ColorScheme::dark) {
            EXPECT_GE(blue, 200) << "light text";
        } else {
            EXPECT_LE(darkest, 60) << "dark text";
        }
    }
}

// "Quit Apps" is secondary text: black at half opacity over white never gets darker than mid grey, while the
// primary names do.
TEST_F(StashConfirmationView, TheQuitAppsTitleIsSecondary) {
    auto view = makeView(candidatesNamed({"A"}), {});
    auto image = renderedOver(*view, Qt::white);
    auto darkest = [&](QWidget& part) {
        const QRect area = rectIn(part, *view);
        int value = 255;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                value = std::min(value, image.pixelColor(x, y).green());
            }
        }
        return value;
    };
    ASSERT_NE(view->quitAppsTitle(), nullptr);
    const int title = darkest(*view->quitAppsTitle());
    EXPECT_LT(title, 200) << "the title is drawn";
    EXPECT_GE(title, 110) << "at half opacity";
    EXPECT_LE(darkest(*view->candidateCells()[0]->nameLabel()), 60) << "the names are primary";
}

// "Reduce desktops" is the system's checkbox, in the likeness of the rows' drawn ones: a rounded square of about
// their size, filled with the accent and carrying a white check while on, a white square with a faint edge off.
TEST_F(StashConfirmationView, TheReduceToggleIsTheSystemsRoundedCheckbox) {
    auto view = makeView(candidatesNamed({"A"}), {"com.example.A"});
    auto* toggle = view->findChild<QCheckBox*>(QStringLiteral("reduceDesktopsToggle"));
    ASSERT_NE(toggle, nullptr);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        view->setReduceDesktopsToSingle(on);
        auto image = renderedOver(*view, Qt::white);
        QStyleOptionButton option;
        option.initFrom(toggle);
        const QRect indicator =
            toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle).translated(rectIn(*toggle, *view).topLeft());
        EXPECT_EQ(indicator.size(), QSize(14, 14));
        const QColor inside = image.pixelColor(indicator.left() + 2, indicator.center().y());
        if (on) {
            EXPECT_TRUE(near(inside, QColor(0, 122, 255), 12)) << inside.name().toStdString();
            EXPECT_GE(countNear(image, indicator.adjusted(3, 3, -3, -3), Qt::white, 40), 6) << "the white check";
        } else {
            EXPECT_TRUE(near(inside, Qt::white, 6)) << inside.name().toStdString();
            EXPECT_EQ(countNear(image, indicator.adjusted(3, 3, -3, -3), Qt::black, 120), 0) << "no check";
        }
        // The corner is rounded off: nearly the paper there, unlike the square's edge midway.
        EXPECT_GT(image.pixelColor(indicator.topLeft()).lightness(), image.pixelColor(indicator.left(), indicator.center().y()).lightness());
    }
    // The rows' squares, 13 points, filled with the stash's amber.
    auto* cell = view->candidateCells()[0];
    auto image = renderedOver(*view, Qt::white);
    const QRect row = rectIn(*cell, *view);
    EXPECT_GE(countNear(image, QRect(row.left() + 5, row.top(), 13, row.height()), amber, 12), 20);
}

TEST_F(StashConfirmationView, TheConfirmButtonIsAmberWithAWhiteTitleAndAFainterSmallerReturnSign) {
    auto view = makeView(candidatesNamed({"A"}), {});
    auto* button = view->confirmButton();
    auto image = renderedOver(*view, Qt::white);
    const QRect bounds = rectIn(*button, *view);
    EXPECT_TRUE(near(image.pixelColor(bounds.left() + 4, bounds.center().y()), amber, 4))
        << image.pixelColor(bounds.left() + 4, bounds.center().y()).name().toStdString();
    // The label is centred: "Stash" in the button's font, 4 points, then the sign at 11 points.
    QFont signFont = view->font();
    signFont.setPixelSize(11);
    signFont.setWeight(QFont::Medium);
    const double titleWidth = QFontMetricsF(button->font()).horizontalAdvance(QStringLiteral("Stash"));
    const double signWidth = QFontMetricsF(signFont).horizontalAdvance(QStringLiteral("\u21B5"));
    EXPECT_LT(QFontMetricsF(signFont).height(), QFontMetricsF(button->font()).height());
    const int start = bounds.left() + static_cast<int>((bounds.width() - (titleWidth + 4 + signWidth)) / 2);
    const QRect title(start, bounds.top(), static_cast<int>(titleWidth), bounds.height());
    const QRect sign(start + static_cast<int>(titleWidth) + 5, bounds.top(), static_cast<int>(signWidth) - 1,
                     bounds.height());
    EXPECT_GE(brightestBlue(image, title), 235) << "a white title";
    // White at 0.75 over amber: blue 194 at most.
    EXPECT_GE(brightestBlue(image, sign), 120) << "the sign is drawn";
    EXPECT_LE(brightestBlue(image, sign), 205) << "at three quarters";
}

} // namespace StashConfirmationViewTests
