#pragma once

#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Workspace/Stash/StashExecutionOptions.hpp"
#include "Workspace/Stash/StashQuitCandidate.hpp"
#include "Workspace/StashViews/StashCheckbox.hpp"
#include "Workspace/StashViews/StashProminentButton.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QPushButton;
class QScrollArea;
class QSpacerItem;

namespace Workspace {

class StashMultilineNoteInput;
class WorkspaceStore;

// A candidate's name, cut at its tail with an ellipsis where it is longer than its lines: one line, or two for the
// Finder.
class StashCandidateNameLabel final : public QLabel {
public:
    StashCandidateNameLabel(const QString& name, int lineLimit, QWidget* parent = nullptr);

    int lineLimit() const { return lineLimit_; }
    // The lines as drawn at the label's width.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineLimit_;
};

// One running application in the quit list: the whole row toggles it.
class StashQuitCandidateCell final : public QAbstractButton {
public:
    StashQuitCandidateCell(StashQuitCandidate candidate, bool isSelected, std::function<void(bool)> setSelected,
                           QWidget* parent = nullptr);

    const StashQuitCandidate& candidate() const { return candidate_; }
    void setSelectedState(bool isSelected);
    // The name's line limit: two for the Finder, one for the rest.
    int nameLineLimit() const { return candidate_.isFinder() ? 2 : 1; }
    StashCandidateNameLabel* nameLabel() const { return name_; }

    static constexpr int rowHeight = 28;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StashQuitCandidate candidate_;
    StashCheckbox* checkbox_ = nullptr;
    StashCandidateNameLabel* name_ = nullptr;
};

// The tri-state select-all button: checkbox, "Select All" or "Deselect All", and the count.
class StashSelectAllToggleButton final : public QAbstractButton {
public:
    explicit StashSelectAllToggleButton(QWidget* parent = nullptr);

    void setState(StashCheckbox::Selection selection, int selectedCount, int totalCount, SwiftUI::ColorScheme scheme);
    StashCheckbox::Selection selection() const { return checkbox_->selection(); }
    QString title() const;
    QString countText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StashCheckbox* checkbox_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
};

// The stash confirmation form: which applications to quit, the note, whether desktops are reduced, and a warning
// with "Save as Workspace" while a stash already exists. It stashes nothing itself: it hands its choices to
// `onConfirm`. It follows the store's stash while it is shown.
class StashConfirmationView final : public QWidget {
public:
    // Saves the store's stash as a workspace, asking first and reporting a failure itself. The workspace
    // controller registers its command; the form only follows the store afterwards.
    using SaveStashAsWorkspace = std::function<void(const std::shared_ptr<WorkspaceStore>& store)>;
    static void setSaveStashAsWorkspace(SaveStashAsWorkspace action);

    StashConfirmationView(std::shared_ptr<WorkspaceStore> store, std::vector<StashQuitCandidate> candidates,
                          std::set<std::string> selectedBundleIDs, std::function<void()> onCancel,
                          std::function<void(StashExecutionOptions)> onConfirm, QWidget* parent = nullptr);
    ~StashConfirmationView() override;

    // Shown in a window it takes that window's appearance; this sets the scheme for the form and all in it.
    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }

    // MARK: The form's values and actions

    static StashCheckbox::Selection selectAllSelection(const std::set<std::string>& selected, std::size_t total);
    // Rows of two: 28 points each with 4 between, plus 12; at least 36, at most 180.
    static double candidateListHeight(std::size_t candidateCount);
    // The options a confirmation hands on: the note trimmed of white space and line breaks at both ends.
    static StashExecutionOptions confirmedOptions(const std::set<std::string>& selected, bool reduceDesktopsToSingle,
                                                  const std::string& note);

    bool hasExistingStash() const;
    const std::set<std::string>& selectedBundleIDs() const { return selected_; }
    bool reduceDesktopsToSingle() const { return reduceDesktopsToSingle_; }
    const std::string& note() const { return note_; }
    void setSelected(const std::string& bundleIdentifier, bool selected);
    void setReduceDesktopsToSingle(bool reduce);
    void toggleSelectAll();
    void confirm();
    void saveExistingStashAsWorkspace();

    // MARK: What tests read

    StashSelectAllToggleButton* selectAllButton() const { return selectAll_; }
    std::vector<StashQuitCandidateCell*> candidateCells() const { return cells_; }
    QScrollArea* candidateList() const { return list_; }
    QWidget* existingStashBlock() const { return existingBlock_; }
    QPushButton* saveAsWorkspaceButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    StashProminentButton* confirmButton() const { return confirmButton_; }
    QWidget* candidateListBlock() const { return listBlock_; }
    QLabel* existingStashSymbol() const { return existingSymbol_; }
    // "Quit Apps" over the list; null without candidates.
    QLabel* quitAppsTitle() const { return quitTitle_; }
    QString confirmTitle() const;
    StashMultilineNoteInput* noteInput() const { return noteInput_; }
    // While the warning leaves after "Save as Workspace": the room it still takes (its height and the spacing
    // after it, shrinking to nothing on the spring), and its picture fading there. Null at rest.
    QWidget* leavingStashBlock() const { return leavingBlock_; }
    double leavingStashRoom() const;
    static constexpr double saveSpringResponse = 0.2;
    static constexpr double saveSpringDamping = 0.85;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyColorScheme(SwiftUI::ColorScheme scheme);
    void refreshStash();
    void refreshSelection();
    void stepLeavingBlock();

    std::shared_ptr<WorkspaceStore> store_;
    std::vector<StashQuitCandidate> candidates_;
    std::set<std::string> selected_;
    bool reduceDesktopsToSingle_ = true;
    std::string note_;
    std::function<void()> onCancel_;
    std::function<void(StashExecutionOptions)> onConfirm_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QWidget* existingBlock_ = nullptr;
    QLabel* existingSymbol_ = nullptr;
    QLabel* existingText_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLabel* quitTitle_ = nullptr;
    StashSelectAllToggleButton* selectAll_ = nullptr;
    QWidget* listBlock_ = nullptr;
    QScrollArea* list_ = nullptr;
    std::vector<StashQuitCandidateCell*> cells_;
    StashMultilineNoteInput* noteInput_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    StashProminentButton* confirmButton_ = nullptr;
    Combine::AnyCancellable stashSubscription_;
    // "Save as Workspace" was pressed: the next stash change is animated.
    bool animateStashChange_ = false;
    QWidget* leavingBlock_ = nullptr;
    QSpacerItem* leavingRoom_ = nullptr;
    double leavingHeight_ = 0;
    SwiftUI::MotionValue leaving_{0};
    std::unique_ptr<SwiftUI::MotionTicker> leavingTicker_;
};

} // namespace Workspace
