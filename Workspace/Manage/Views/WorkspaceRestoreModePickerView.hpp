#pragma once

#include "Workspace/Store/WorkspaceRestoreMode.hpp"

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSPopover;
class QComboBox;
class QLabel;
class QPushButton;

namespace Workspace {

// The detail form's row that chooses how a profile is restored: the mode's one-line description, a "Compare" link
// that opens the comparison table in a popover, and a pop-up menu that writes only through `restoreMode`.
class WorkspaceRestoreModePickerView final : public NSView {
public:
    struct MenuEntry {
        const char* title;
        std::optional<std::string> symbol;
        WorkspaceRestoreMode value;
    };
    static const std::vector<MenuEntry>& menuEntries();
    // The sentence under the title for the mode (localised).
    static std::string description(WorkspaceRestoreMode mode);

    WorkspaceRestoreModePickerView(SwiftUI::Binding<WorkspaceRestoreMode> restoreMode, bool isEditable,
                                   QWidget* parent = nullptr);
    ~WorkspaceRestoreModePickerView() override;

    // The binding's owner changed the value: show it.
    void reload();

    bool showsRestoreModeComparison() const { return showsRestoreModeComparison_; }
    void setShowsRestoreModeComparison(bool shows);

    QComboBox* picker() const { return picker_; }
    // "rectangle.3.group", before "Restore mode".
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* descriptionLabel() const { return description_; }
    QPushButton* compareButton() const { return compare_; }
    const std::shared_ptr<NSPopover>& comparisonPopover() const { return popover_; }

private:
    SwiftUI::Binding<WorkspaceRestoreMode> restoreMode_;
    bool isEditable_;
    bool showsRestoreModeComparison_ = false;
    QComboBox* picker_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* symbol_ = nullptr;
    QPushButton* compare_ = nullptr;
    std::shared_ptr<NSPopover> popover_;
    bool reloading_ = false;
};

} // namespace Workspace
