#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Workspace/StashViews/StashProminentButton.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace Workspace {

class StashIconBadge;
class StashMultilineNoteInput;
class WorkspaceStore;

// The note editor's card: the note field with Cancel and Save. Save (and Return in the field) hands the note
// trimmed at both ends to `onSave`, which answers the error of a save that failed; the card then stays as it is,
// with the typed text, and shows the error.
class StashEditNoteView final : public QWidget {
public:
    using SaveAction = std::function<std::optional<std::string>(const std::string& note)>;

    StashEditNoteView(std::string note, std::function<void()> onCancel, SaveAction onSave, QWidget* parent = nullptr);

    // Shown in its panel it takes the panel's appearance; this sets the scheme for the card and all in it.
    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }
    const std::string& note() const { return note_; }
    void save();

    StashMultilineNoteInput* noteInput() const { return noteInput_; }
    StashProminentButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    // The error of the last failed save; empty when there is none.
    QString errorText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyColorScheme(SwiftUI::ColorScheme scheme);

    std::string note_;
    std::function<void()> onCancel_;
    SaveAction onSave_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    StashIconBadge* badge_ = nullptr;
    StashMultilineNoteInput* noteInput_ = nullptr;
    StashProminentButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* error_ = nullptr;
};

// The borderless floating panel of the note editor.
class StashEditNotePanel final : public NSPanel {
public:
    StashEditNotePanel(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool defer);

    std::function<void()> onCancel;

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }
    bool _hasActiveAppearance() const override { return true; }
    void cancelOperation() override;
};

// The one owner of the stash note editor. Main thread.
class StashEditNoteWindowController final : public std::enable_shared_from_this<StashEditNoteWindowController> {
public:
    static constexpr const char* panelIdentifier = "Vantrel Workspace Stash Edit Note";

    static const std::shared_ptr<StashEditNoteWindowController>& shared();

    // Opens the editor on the store's stash; nothing without one.
    void show(const std::shared_ptr<WorkspaceStore>& store);
    void close();

    const std::shared_ptr<StashEditNotePanel>& panel() const { return panel_; }

private:
    std::shared_ptr<StashEditNotePanel> panel_;
};

} // namespace Workspace
