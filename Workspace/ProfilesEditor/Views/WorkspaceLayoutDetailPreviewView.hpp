#pragma once

#include "Workspace/Preview/WorkspaceWindowPreviewInteractionViewModel.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Animation.hpp"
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

    // The inspector slides in from the trailing edge, from 30 points beyond it, and leaves the same way, on the
    // spring of the change that shows or hides it: the preview's selection moves on `inspectorSpring`, Close
    // runs on `closeSpring`; another layout takes it away at once.
    static constexpr SwiftUI::Spring inspectorSpring{0.2, 1, 0};
    static constexpr SwiftUI::Spring closeSpring{0.2, 1, 0};
    static constexpr double inspectorSlideOffset = 30;
    // How long the inspector takes to come or go (the spring's, until it is logically done).
    static inline const double inspectorTransitionDuration = inspectorSpring.settlingDuration();
    // The preview comes and goes blurred, fading and scaling (up as it comes, down as it goes), on this spring.
    static constexpr SwiftUI::Spring previewTransitionSpring{0.2, 0.85, 0};
    static inline const double previewTransitionDuration = previewTransitionSpring.settlingDuration();
    static constexpr double previewTransitionBlur = 10;
    static constexpr double previewTransitionScale = 0.8;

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
    // Where the preview is laid out within the pane (beside the inspector while there is one).
    QRect previewFrame() const;
    // How far the inspector has come in (0 out of sight, 1 in place), and the preview's blur-replace progress
    // (0 gone, 1 plainly drawn) now.
    double shownInspectorPresence() const;
    double shownPreviewPresence() const;
    // The picture of the preview that left, while it fades out; null otherwise.
    QWidget* leavingPreview() const { return leavingPreview_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void selectionDidChange();
    void layOut();
    void applySettled();
    void inspectorFrame();
    void startPreviewTransition(bool appearing);
    void previewTransitionFrame();

    Fields fields_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> interaction_;
    bool showsCommands_ = false;
    bool createsTemplate_ = false;
    int templateCatalogRevision_ = 0;
    bool settledInspectorVisibility_ = false;
    bool lastHasSelectedWindow_ = false;
    bool lastSettled_ = true;
    // The next change of the selected window is made by Close, or without animation (another layout).
    bool closing_ = false;
    bool hasBuilt_ = false;
    bool unanimatedChange_ = false;
    // Counts the inspector's changes: a completion of an overtaken one does nothing.
    int inspectorChange_ = 0;
    SwiftUI::MotionValue inspectorPresence_{0};
    SwiftUI::MotionTicker inspectorTicker_{[this](double now) { return inspectorPresence_.isMoving(now); },
                                           [this] { inspectorFrame(); }};
    SwiftUI::MotionValue previewPresence_{1};
    SwiftUI::MotionTicker previewTicker_{[this](double now) { return previewPresence_.isMoving(now); },
                                         [this] { previewTransitionFrame(); }};
    QPointer<QWidget> leavingPreview_;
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
