#pragma once

#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Stash/StashQuitCandidate.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QToolButton>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace KeyboardShortcuts {
class ShortcutsRecorder;
}
namespace Workspace {
class WorkspaceStore;
}

namespace Deskloom {

// The "Add App" pull-down in the borderless menu style: the "plus" symbol and the title in the caption font,
// followed by the menu's indicator, a small chevron standing on the middle of the title's line. A press opens the
// menu. Main thread only.
class StashAddAppMenuButton final : public QToolButton {
public:
    static constexpr double symbolPoints = 10;
    static constexpr double symbolSpacing = 3;
    static constexpr double indicatorPoints = 7;
    static constexpr double indicatorSpacing = 3;
    static constexpr int margin = 2;

    explicit StashAddAppMenuButton(const QString& title, QWidget* parent = nullptr);

    // Where the parts are drawn, in the button's coordinates.
    struct Layout {
        QRectF symbol;
        double textLeft = 0;
        double baseline = 0;
        QRectF indicator;
    };
    Layout labelLayout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The "Stashed Workspace" settings page: the stash and resume shortcuts, the two resume options and the
// applications kept running by default when stashing. Every change goes straight into the preferences. Main
// thread only.
class StashSettingView final : public NSView {
public:
    static constexpr const char* applicationBundleType = "com.apple.application-bundle";

    // `store` null: the shared profile store (its profiles for conflicts, its stasher for running applications).
    explicit StashSettingView(DeskloomPreferences& preferences, std::shared_ptr<Workspace::WorkspaceStore> store = nullptr,
                              QWidget* parent = nullptr);
    ~StashSettingView() override;

    // The recorders' rule: the other stash action's shortcut, then the first profile's in store order. Shortcuts
    // compare by key and the modifiers a key press is matched on.
    std::optional<std::string> conflictMessage(const KeyboardShortcuts::Shortcut& candidate, bool ignoringStash,
                                               bool ignoringResume) const;

    const std::vector<Workspace::StashQuitCandidate>& runningCandidates() const { return runningCandidates_; }
    // The running candidates not yet in the list, in their order.
    std::vector<Workspace::StashQuitCandidate> availableCandidates() const;
    // The "Add App" menu: a title per available candidate, an empty title for the divider (only after some
    // candidates), then "Choose Application…".
    std::vector<std::string> addAppMenuTitles() const;

    // An empty or already listed identifier is ignored.
    void addExcludedApp(const std::string& bundleIdentifier);
    void removeExcludedApp(const std::string& bundleIdentifier);
    // The open panel behind "Choose Application…": application bundles, several at once, from "/Applications".
    Concurrency::Task<void> chooseApplications();

    // A running application's name, else the installed one's display name, else the identifier.
    static std::string appDisplayName(const std::string& bundleIdentifier);
    // The installed application's icon, else the generic application icon.
    static std::shared_ptr<NSImage> appIcon(const std::string& bundleIdentifier);

    void refreshRunningCandidates();

    // MARK: Widgets (for tests)
    KeyboardShortcuts::ShortcutsRecorder* stashRecorder() const { return stashRecorder_; }
    KeyboardShortcuts::ShortcutsRecorder* resumeRecorder() const { return resumeRecorder_; }
    QCheckBox* clearAfterRestoreToggle() const { return clearAfterRestore_; }
    QCheckBox* mergeOfflineDisplaysToggle() const { return mergeOfflineDisplays_; }
    StashAddAppMenuButton* addAppButton() const { return addApp_; }
    // "No apps added" while the list is empty.
    QLabel* emptyListLabel() const { return emptyList_; }
    // One row per listed identifier, in list order (their object names are the identifiers).
    std::vector<QWidget*> appRows() const;

    void viewDidMoveToWindow() override;

private:
    void buildLayout();
    void reload();
    void rebuildRows();
    void fillAddAppMenu();
    template <class F> void updateStash(F change);

    DeskloomPreferences& preferences_;
    std::shared_ptr<Workspace::WorkspaceStore> store_;
    std::vector<Workspace::StashQuitCandidate> runningCandidates_;
    std::vector<std::string> shownIdentifiers_;
    Combine::AnyCancellable observation_;
    SettingsScreenPresence presence_;
    KeyboardShortcuts::ShortcutsRecorder* stashRecorder_ = nullptr;
    KeyboardShortcuts::ShortcutsRecorder* resumeRecorder_ = nullptr;
    QCheckBox* clearAfterRestore_ = nullptr;
    QCheckBox* mergeOfflineDisplays_ = nullptr;
    StashAddAppMenuButton* addApp_ = nullptr;
    QLabel* emptyList_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Deskloom
