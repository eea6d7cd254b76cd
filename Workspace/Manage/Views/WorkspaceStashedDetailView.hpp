#pragma once

#include "Workspace/Stash/StashedWorkspace.hpp"

#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;

namespace Workspace {

class WorkspaceDetailFormView;
class WorkspaceProfilesViewModel;

// The stash's title block: "Stashed Workspace" and the stash time on one line, the summary under them, each text
// on one line cut at its end to the width the label is given; the time gives way before the title.
class StashSummaryLabel final : public QWidget {
public:
    explicit StashSummaryLabel(const StashedWorkspace& stashed, QWidget* parent = nullptr);

    // "Stashed at 2026-03-05 14:07", the time in the current time zone.
    static std::string stashedAtText(const Foundation::Date& stashedAt);

    // Shows another state of the stash.
    void setStashed(const StashedWorkspace& stashed);
    // The labels show their texts as cut to fit; `fullText` is what each would show with room enough.
    QLabel* titleLabel() const { return title_; }
    QLabel* stashedAtLabel() const { return stashedAt_; }
    QLabel* summaryLabel() const { return summary_; }
    QString fullText(const QLabel* label) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double lineSpacing = 8;
    static constexpr double rowSpacing = 2;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The natural size; the first line's height and each text's top within it.
    QSize lineSizes(double& firstLineHeight, double& titleTop, double& dateTop) const;
    void layOutTexts();

    QLabel* title_ = nullptr;
    QLabel* stashedAt_ = nullptr;
    QLabel* summary_ = nullptr;
    QString fullTexts_[3];
};

// The stash actions as they sit in the window toolbar from macOS 26: the badge with the summary on the leading
// side, Resume, Save as Workspace and Clear on the trailing side, on the page's header tint (the window shows it
// at its top, above the page). Clicks go to the page that made it.
class WorkspaceStashedToolbar final : public QWidget {
public:
    WorkspaceStashedToolbar(const StashedWorkspace& stashed, std::function<void()> resume,
                            std::function<void()> saveAsWorkspace, std::function<void()> clear,
                            QWidget* parent = nullptr);

    QWidget* leadingItem() const { return leading_; }
    StashSummaryLabel* summary() const { return summary_; }
    QWidget* trailingItem() const { return trailing_; }
    QAbstractButton* resumeButton() const { return resume_; }
    QAbstractButton* saveAsWorkspaceButton() const { return saveAsWorkspace_; }
    QAbstractButton* clearButton() const { return clear_; }
    void setColorScheme(SwiftUI::ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;
    QWidget* leading_ = nullptr;
    QWidget* trailing_ = nullptr;
    StashSummaryLabel* summary_ = nullptr;
    QAbstractButton* resume_ = nullptr;
    QAbstractButton* saveAsWorkspace_ = nullptr;
    QAbstractButton* clear_ = nullptr;
};

// The detail of the stash row in the Manage Workspaces window: what the stash holds, its note and its read-only
// desktops, with Resume, Save as Workspace and Clear in a header band (before macOS 26) or in the window toolbar.
// Empty while there is no stash. The note is stored half a second after the last keystroke, and at once when
// editing ends, the page goes (the selection left the stash or the window closed) or the application terminates.
// A note that could not be stored stays in the editor, is reported once and is stored again at the next flush.
// Main thread.
class WorkspaceStashedDetailView final : public QWidget {
public:
    // Puts the stash toolbar into the window, or takes it out (null). Only used from macOS 26.
    using ToolbarPlacement = std::function<void(WorkspaceStashedToolbar* toolbar)>;

    static constexpr std::chrono::milliseconds noteSaveDelay{500};

    explicit WorkspaceStashedDetailView(std::shared_ptr<WorkspaceProfilesViewModel> model, QWidget* parent = nullptr);
    // Stores a note still waiting.
    ~WorkspaceStashedDetailView() override;

    const std::shared_ptr<WorkspaceProfilesViewModel>& model() const { return model_; }
    // Called at once with what the page shows now, then on every change; the toolbar belongs to the page.
    void setToolbarPlacement(ToolbarPlacement placement);
    void setColorScheme(SwiftUI::ColorScheme scheme);

    // From macOS 26 the actions live in the toolbar, before it in the page's header band.
    bool usesToolbar() const { return usesToolbar_; }
    // Whether a stash is shown (false: the page is empty).
    bool showsStash() const { return form_ != nullptr; }

    // Stores the note typed so far when a write is waiting (or failed before); the window calls it when it closes.
    void flushNote();
    bool hasPendingNote() const { return pendingNote_.has_value(); }

    // The parts shown now; null when absent. From macOS 26 the header is the 1-point accent line.
    QWidget* header() const { return header_; }
    StashSummaryLabel* headerSummary() const { return headerSummary_; }
    WorkspaceStashedToolbar* toolbar() const { return toolbar_; }
    QPlainTextEdit* noteEditor() const { return noteEditor_; }
    QLabel* notePlaceholder() const { return notePlaceholder_; }
    WorkspaceDetailFormView* form() const { return form_; }
    QAbstractButton* resumeButton() const;
    QAbstractButton* saveAsWorkspaceButton() const;
    QAbstractButton* clearButton() const;

    // The actions, as the buttons run them.
    void resume();
    void saveAsWorkspace();
    void clear();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void rebuild(const std::optional<StashedWorkspace>& stashed);
    void updateRestoringState();
    void noteEdited();
    void scheduleNoteSave();
    void showNoteText(const std::string& note);
    void applyColorScheme();

    std::shared_ptr<WorkspaceProfilesViewModel> model_;
    bool usesToolbar_ = false;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    ToolbarPlacement toolbarPlacement_;
    std::optional<Foundation::UUID> shownProfileID_;
    QPointer<QWidget> content_;
    QWidget* header_ = nullptr;
    QPointer<WorkspaceStashedToolbar> toolbar_;
    QPlainTextEdit* noteEditor_ = nullptr;
    QLabel* notePlaceholder_ = nullptr;
    WorkspaceDetailFormView* form_ = nullptr;
    QAbstractButton* headerResume_ = nullptr;
    QAbstractButton* headerSave_ = nullptr;
    QAbstractButton* headerClear_ = nullptr;
    // The typed note not yet stored, and the write waiting for the pause to end.
    std::optional<std::string> pendingNote_;
    std::shared_ptr<Foundation::DispatchWorkItem> pendingSave_;
    bool noteFailureShown_ = false;
    bool showingStoredNote_ = false;
    bool wasStashSelected_ = false;
    std::shared_ptr<WorkspaceProfile> shownProfile_;
    QPointer<StashSummaryLabel> headerSummary_;
    std::optional<StashedWorkspace> shownStash_;
    std::optional<Foundation::NotificationCenter::ObserverToken> terminationObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
