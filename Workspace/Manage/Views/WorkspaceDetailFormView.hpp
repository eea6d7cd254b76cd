#pragma once

#include "Workspace/Manage/FocusWindowGroups.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KeyboardShortcuts {
class ShortcutsRecorder;
}

namespace Workspace {

class WorkspaceDesktopCanvasView;
class WorkspaceLayoutDetailPreviewView;
class WorkspaceProfilesViewModel;
class WorkspaceRestoreModePickerView;

// The detail page's form for one profile: the desktop canvas with Add Display, the restore options (mode, open
// missing windows, focus window), the triggers (shortcut, display) and the delete action, and the layout preview
// that slides up from the bottom once a layout with windows is clicked. Every change goes through `profile`; only
// adding a display and asking for a delete call the model. Read-only forms show no triggers and no delete. Main
// thread.
class WorkspaceDetailFormView final : public QWidget {
public:
    static constexpr double layoutPreviewHeaderHeight = 37;
    // A click on a layout opens the preview after this settling delay.
    static constexpr double previewExpansionDelay = 0.032;
    // The preview panel moves in from and out to the bottom edge, and changes height, on this spring.
    static constexpr SwiftUI::Spring layoutPreviewSpring{0.2, 0.85, 0};
    // Another layout chosen while the preview is open: the old content eases out over this.
    static constexpr double selectionChangeDuration = 0.2;

    WorkspaceDetailFormView(SwiftUI::Binding<WorkspaceProfile> profile, std::shared_ptr<WorkspaceProfilesViewModel> model,
                            bool isEditable, QWidget* leadingSections = nullptr, QWidget* parent = nullptr);
    ~WorkspaceDetailFormView() override;

    // Connected displays with an identifier the profile does not hold yet, in connection order.
    static std::vector<WorkspaceDisplaySnapshot> addableDisplays(const WorkspaceProfile& profile,
                                                                 const std::vector<WorkspaceDisplaySnapshot>& available);
    // 320 for a layout on a portrait display's desktop, else 280.
    static double layoutPreviewHeight(const WorkspaceProfile& profile, const std::optional<Foundation::UUID>& selected);
    // The display trigger's items: (title, value); none stands for "Disabled".
    struct DisplayTriggerOption {
        std::string title;
        std::optional<std::string> value;
        friend bool operator==(const DisplayTriggerOption&, const DisplayTriggerOption&) = default;
    };
    static std::vector<DisplayTriggerOption> displayTriggerOptions(const WorkspaceProfile& profile,
                                                                   const std::vector<WorkspaceDisplaySnapshot>& available);

    // Redraws from the binding and the model (the owner calls it after a change).
    void reload();

    // MARK: Preview state
    const std::optional<Foundation::UUID>& selectedLayoutID() const { return selectedLayoutID_; }
    bool isLayoutPreviewExpanded() const { return isLayoutPreviewExpanded_; }
    const std::optional<Foundation::UUID>& pendingPreviewLayoutID() const { return pendingPreviewLayoutID_; }
    double layoutPreviewHeight() const;
    void handlePreviewLayout(const std::optional<Foundation::UUID>& id);
    void selectLayout(const std::optional<Foundation::UUID>& id);
    void collapseLayoutPreview();
    void setPendingPreviewLayoutID(const std::optional<Foundation::UUID>& id);

    // MARK: Actions
    void addDisplay(const std::string& displayIdentifier);
    void requestDelete();
    std::optional<std::string> shortcutConflictMessage(const KeyboardShortcuts::Shortcut& shortcut) const;

    // MARK: Parts
    bool isEditable() const { return isEditable_; }
    WorkspaceDesktopCanvasView* canvas() const { return canvas_; }
    // "Please add a display first" with its arrow.
    QWidget* addDisplayHint() const { return hint_; }
    QPushButton* addDisplayButton() const { return addDisplay_; }
    QLabel* canvasFooter() const { return footer_; }
    WorkspaceRestoreModePickerView* restoreModePicker() const { return restoreModePicker_; }
    // The open-missing switch.
    QAbstractButton* launchMissingWindowsToggle() const { return launchMissing_; }
    QComboBox* focusWindowPicker() const { return focusPicker_; }
    QWidget* triggerSection() const { return triggerSection_; }
    KeyboardShortcuts::ShortcutsRecorder* shortcutRecorder() const { return recorder_; }
    QComboBox* displayTriggerPicker() const { return displayTrigger_; }
    QWidget* deleteSection() const { return deleteSection_; }
    QPushButton* deleteButton() const { return delete_; }
    // The open panel; none once a collapse has started, while it still slides out.
    QWidget* layoutPreviewPanel() const { return previewPanel_; }
    // The panel sliding out to the bottom edge, until it is gone.
    QWidget* leavingLayoutPreviewPanel() const { return leavingPanel_; }
    // The room the panel takes at the form's bottom edge now, on the animation clock.
    double layoutPreviewInset() const;
    // The opacity of the previous layout's picture fading out over the new one; 0 when none is.
    double selectionChangeOpacity() const;
    WorkspaceLayoutDetailPreviewView* layoutDetailPane() const { return detailPane_; }
    // The focus picker's values in item order (none first, for "(Last Focus)").
    const std::vector<std::optional<Foundation::UUID>>& focusWindowValues() const { return focusValues_; }

private:
    void build(QWidget* leadingSections);
    void refreshCanvasSection(const WorkspaceProfile& profile);
    void refreshConfiguration(const WorkspaceProfile& profile);
    void refreshTriggers(const WorkspaceProfile& profile);
    void refreshPreview();
    void startSelectionChange();
    void layoutPreviewFrame();
    void layoutListDidChange(const std::vector<Foundation::UUID>& ids);

    SwiftUI::Binding<WorkspaceProfile> profile_;
    std::shared_ptr<WorkspaceProfilesViewModel> model_;
    bool isEditable_;
    std::optional<Foundation::UUID> selectedLayoutID_;
    bool isLayoutPreviewExpanded_ = false;
    std::optional<Foundation::UUID> pendingPreviewLayoutID_;
    std::uint64_t pendingGeneration_ = 0;
    std::vector<Foundation::UUID> shownLayoutIDs_;
    bool reloading_ = false;

    QVBoxLayout* outer_ = nullptr;
    // The sections' column, inside the scroll area.
    QVBoxLayout* column_ = nullptr;
    WorkspaceDesktopCanvasView* canvas_ = nullptr;
    QWidget* hint_ = nullptr;
    QPushButton* addDisplay_ = nullptr;
    QLabel* footer_ = nullptr;
    WorkspaceRestoreModePickerView* restoreModePicker_ = nullptr;
    QAbstractButton* launchMissing_ = nullptr;
    QComboBox* focusPicker_ = nullptr;
    std::vector<std::optional<Foundation::UUID>> focusValues_;
    QWidget* triggerSection_ = nullptr;
    KeyboardShortcuts::ShortcutsRecorder* recorder_ = nullptr;
    QComboBox* displayTrigger_ = nullptr;
    std::vector<std::optional<std::string>> displayTriggerValues_;
    QWidget* deleteSection_ = nullptr;
    QPushButton* delete_ = nullptr;
    QWidget* previewSlot_ = nullptr;
    QWidget* previewPanel_ = nullptr;
    QPointer<QWidget> leavingPanel_;
    WorkspaceLayoutDetailPreviewView* detailPane_ = nullptr;
    SwiftUI::MotionValue previewInset_;
    // The whole panel's height for what is selected; while entering or leaving it is drawn at it, cut by the edge.
    double previewPanelHeight_ = 0;
    bool previewEntering_ = false;
    SwiftUI::MotionValue selectionChange_;
    QPointer<QWidget> selectionChangeView_;
    std::unique_ptr<SwiftUI::MotionTicker> previewTicker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
