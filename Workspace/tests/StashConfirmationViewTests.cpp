#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/StashViews/StashNoteTextView.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace StashConfirmationViewTests {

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

} // namespace StashConfirmationViewTests
