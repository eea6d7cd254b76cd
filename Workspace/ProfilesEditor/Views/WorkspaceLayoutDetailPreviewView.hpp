#pragma once

#include "Workspace/Preview/WorkspaceWindowPreviewInteractionViewModel.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace SFSymbols {
class SymbolEmptyStatePanel;
}

namespace Workspace {

class WorkspaceProfileWindowsPreview;
class WorkspaceWindowCommandsView;
class WorkspaceWindowInspectorView;

// The editor's pane for the layout selected on the canvas: a miniature of its recorded windows and, while one of
// them is selected, that window's inspector beside it; the inspector opens the window's template commands in a
// sheet. Changes reach the profile only through this pane, and only while it is editable. Main thread.
class WorkspaceLayoutDetailPreviewView final : public QWidget {
public:
    struct Fields {
        SwiftUI::Binding<WorkspaceProfile> profile = SwiftUI::Binding<WorkspaceProfile>::constant({});
        std::optional<Foundation::UUID> selectionID;
        bool isEditable = false;
        double inspectorWidth = 260;
    };

    // How long the inspector takes to come or go.
    static constexpr double inspectorTransitionDuration = 0.25;

    explicit WorkspaceLayoutDetailPreviewView(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceLayoutDetailPreviewView() override;

    // New inputs (the profile changed, another layout was selected).
    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }
    void setColorScheme(SwiftUI::ColorScheme scheme);

    // The layout shown (none: the placeholder), and the two bindings the preview and the inspector write through.
    std::optional<WorkspaceBinding> selectedLayout() const;
    SwiftUI::Binding<WorkspaceBinding> layoutBinding() const;
    std::optional<AXWindowSnapshot> selectedWindow() const;
    SwiftUI::Binding<AXWindowSnapshot> windowBinding() const;
    // The preview's width over its height: the assigned desktop's display, else the layout's own; 16/9 without
    // a usable frame.
    double aspectRatio() const;
    static double aspectRatio(const WorkspaceProfile& profile, const WorkspaceBinding& layout);

    bool hasSelectedWindow() const;
    bool isInspectorSettled() const { return hasSelectedWindow() == settledInspectorVisibility_; }
    bool settledInspectorVisibility() const { return settledInspectorVisibility_; }
    bool showsCommands() const { return showsCommands_; }
    bool createsTemplate() const { return createsTemplate_; }
    int templateCatalogRevision() const { return templateCatalogRevision_; }

    // MARK: Actions
    void closeInspector();
    void showCommands(bool creates);
    void commandsDismissed();
    // The inspector's transition for `visible` has finished.
    void settleInspectorVisibility(bool visible);

    // MARK: Parts
    const std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel>& interaction() const { return interaction_; }
    WorkspaceProfileWindowsPreview* preview() const { return preview_; }
    WorkspaceWindowInspectorView* inspector() const { return inspector_; }
    WorkspaceWindowCommandsView* commandsView() const;
    SFSymbols::SymbolEmptyStatePanel* placeholder() const { return placeholder_; }
    // Where the preview is drawn within the pane.
    QRect previewFrame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void selectionDidChange();
    void layOut();
    void applySettled();

    Fields fields_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> interaction_;
    bool showsCommands_ = false;
    bool createsTemplate_ = false;
    int templateCatalogRevision_ = 0;
    bool settledInspectorVisibility_ = false;
    bool lastHasSelectedWindow_ = false;
    bool lastSettled_ = true;
    std::optional<Foundation::UUID> shownSelectionID_;
    std::optional<Foundation::UUID> inspectedWindowID_;
    // The last copies the bindings hand out once their layout or window has gone.
    std::shared_ptr<std::optional<WorkspaceBinding>> layoutCopy_ = std::make_shared<std::optional<WorkspaceBinding>>();
    std::shared_ptr<std::optional<AXWindowSnapshot>> windowCopy_ = std::make_shared<std::optional<AXWindowSnapshot>>();
    WorkspaceProfileWindowsPreview* preview_ = nullptr;
    WorkspaceWindowInspectorView* inspector_ = nullptr;
    // The commands sheet while it is shown.
    QPointer<QWidget> commands_;
    SFSymbols::SymbolEmptyStatePanel* placeholder_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
