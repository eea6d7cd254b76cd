#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Workspace/CreateFlow/Views/CreateFlowViewSupport.hpp"
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace SFSymbols {
class SymbolEmptyStatePanel;
class SymbolProgressIndicator;
}

namespace Workspace {

class WorkspaceLayoutFileView;

// One display section of the sheet.
struct WorkspaceAddLayoutsDisplayGroup {
    WorkspaceDisplaySnapshot display;
    std::vector<WorkspaceCUSpaceSnapshots> options;
    friend bool operator==(const WorkspaceAddLayoutsDisplayGroup&, const WorkspaceAddLayoutsDisplayGroup&) = default;
};

// The add-layouts sheet: the live desktops with windows as layout tiles, those already in the profile dimmed with a
// check mark; the chosen ones are captured and appended to the edited profile. Main thread.
class WorkspaceAddLayoutsView final : public QWidget {
public:
    static constexpr int sheetWidth = 640;
    static constexpr int minimumHeight = 360;
    static constexpr int maximumHeight = 680;
    static constexpr double dimmedOpacity = 0.45;
    // A tile's look follows its choice over this long, easing in and out.
    static constexpr double selectionDuration = 0.15;

    WorkspaceAddLayoutsView(SwiftUI::Binding<WorkspaceProfile> profile, std::shared_ptr<WorkspaceCUViewModel> model,
                            std::function<void(const std::vector<Foundation::UUID>&)> onAdded,
                            bool allowsMultipleSelection, bool isUpdating, QWidget* parent = nullptr);
    ~WorkspaceAddLayoutsView() override;

    void setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

    // MARK: Derived from the model and the profile
    std::vector<WorkspaceCUSpaceSnapshots> eligibleOptions() const;
    std::set<std::string> newOptionIDs() const;
    std::vector<WorkspaceCUSpaceSnapshots> selectedOptions() const;
    std::vector<WorkspaceAddLayoutsDisplayGroup> displayGroups() const;
    static WorkspaceBinding previewLayout(const WorkspaceCUSpaceSnapshots& option);

    const std::set<std::string>& pendingOptionIDs() const { return pendingOptionIDs_; }
    bool hasLoadedLiveSpaces() const { return hasLoadedLiveSpaces_; }
    bool isCapturing() const { return isCapturing_; }
    // The failure alert is up, as a sheet of this view's window (a modal alert outside any window).
    bool isCaptureErrorPresented() const { return isCaptureErrorPresented_; }

    void toggle(const std::string& optionID);
    void cancel();
    void confirm();

    QLabel* title() const { return title_; }
    QLabel* summary() const { return summary_; }
    // While loading: the circular progress indicator.
    SFSymbols::SymbolProgressIndicator* progressIndicator() const { return progress_; }
    // No desktop to add: "No new layouts on any desktop" under the "folder" symbol.
    SFSymbols::SymbolEmptyStatePanel* emptyState() const { return empty_; }
    // The sections' scroll view: its ideal and maximum height are the sections' height.
    CreateFlowMeasuredScrollArea* sectionsScrollView() const { return scroll_; }
    // What the sheet is drawn on: the quinary content colour in the dark appearance, clear in the light one.
    static QColor sheetBackground(SwiftUI::ColorScheme scheme);
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    // The tile of a desktop, null when it is not shown.
    WorkspaceLayoutFileView* tile(const std::string& optionID) const;
    // The "Desktop N" label under a tile, null when it is not shown.
    QLabel* tileLabel(const std::string& optionID) const;
    double tileOpacity(const std::string& optionID) const;
    bool tileShowsBadge(const std::string& optionID) const;
    // The badge's centre on a known desktop's tile, in the tile's own coordinates: (48.5, 48.5) in a 52 × 52 box
    // centred on the tile. The tile is cut out in a circle of `badgeCutOutDiameter` there.
    static QPointF badgeCentre(const QRectF& tile);
    static constexpr double badgeCutOutDiameter = 20;

    // Starts the loading task (the host does when the sheet appears).
    void start();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void observeModel();
    void refresh();
    void rebuildSections();
    // Moves each tile's look toward its choice.
    void updateSelection();
    void showSelection(const std::string& optionID, double amount);
    Concurrency::Task<void> capture();
    void presentCaptureError();

    SwiftUI::Binding<WorkspaceProfile> profile_;
    std::shared_ptr<WorkspaceCUViewModel> model_;
    std::function<void(const std::vector<Foundation::UUID>&)> onAdded_;
    bool allowsMultipleSelection_ = false;
    bool isUpdating_ = false;
    std::function<void()> dismiss_;

    std::set<std::string> pendingOptionIDs_;
    bool isCaptureErrorPresented_ = false;
    bool isCapturing_ = false;
    bool hasLoadedLiveSpaces_ = false;
    std::optional<std::set<std::string>> lastNewOptionIDs_;

    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    SFSymbols::SymbolEmptyStatePanel* empty_ = nullptr;
    SFSymbols::SymbolProgressIndicator* progress_ = nullptr;
    CreateFlowMeasuredScrollArea* scroll_ = nullptr;
    QWidget* sections_ = nullptr;
    QStackedLayout* content_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::map<std::string, WorkspaceLayoutFileView*> tiles_;
    std::map<std::string, QWidget*> tileStacks_;
    std::map<std::string, QLabel*> tileLabels_;
    // What the tiles were built for: rebuilt only when it changes, so a choice animates on the tiles shown.
    std::optional<std::pair<std::vector<WorkspaceAddLayoutsDisplayGroup>, std::set<std::string>>> builtSections_;
    std::map<std::string, std::unique_ptr<CreateFlowAnimatedValue>> selection_;
    CreateFlowViewTask loading_;
    CreateFlowViewTask capturing_;
    CreateFlowViewTask alerting_;
};

// Registers the sheet as the profile editor's add-layouts sheet.
void registerWorkspaceAddLayoutsSheet();

} // namespace Workspace
