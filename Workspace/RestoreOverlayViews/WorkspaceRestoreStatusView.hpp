#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreDismissalState.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreStatusModel.hpp"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace Workspace {

class WorkspaceRestoreAppGridView;
class WorkspaceRestoreEdgeGlow;

// The whole content of one overlay panel: the profile's name, the application grid of this display, two status
// lines that follow the restore, and at the end an outcome pill with a detail text and, when the outcome must be
// acknowledged, a Close button. It re-reads the activity whenever what it last read changes. Always dark. Main
// thread.
class WorkspaceRestoreStatusView : public NSView {
public:
    WorkspaceRestoreStatusView(WorkspaceRestoreActivity activity, std::optional<std::string> displayIdentifier,
                               std::function<void()> dismiss,
                               std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState = nullptr,
                               QWidget* parent = nullptr);
    ~WorkspaceRestoreStatusView() override;

    const WorkspaceRestoreStatusModel& model() const { return model_; }
    const std::optional<std::string>& displayIdentifier() const { return model_.displayIdentifier(); }
    const Foundation::UUID& activityID() const { return model_.activity().id; }
    // Null while no row of this display has windows (the placeholder shows).
    WorkspaceRestoreAppGridView* grid() const { return grid_; }
    WorkspaceRestoreEdgeGlow* edgeGlow() const { return glow_; }
    // Shown only when the outcome must be acknowledged.
    QPushButton* closeButton() const { return closeButton_; }
    bool reduceMotion() const { return reduceMotion_; }
    // The texts the card shows now: the running lines, or once terminal the outcome.
    WorkspaceRestoreStatusModel::StatusSnapshot shownRunningLines() const;
    // The content column's opacity now (it fades while the iris runs).
    double columnOpacity() const;
    // How many times the card re-read the activity.
    int renderCount() const { return renders_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the column's parts stand in the card.
    struct ColumnGeometry {
        double left = 0;
        double titleTop = 0;
        double titleHeight = 0;
        double gridTop = 0;
        double gridHeight = 0;
        double statusTop = 0;
    };
    ColumnGeometry columnGeometry(const WorkspaceRestoreStatusModel::Metrics& metrics) const;
    void render();
    void layoutChildren();

    WorkspaceRestoreStatusModel model_;
    std::function<void()> dismiss_;
    std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState_;
    bool reduceMotion_ = false;
    WorkspaceRestoreEdgeGlow* glow_ = nullptr;
    WorkspaceRestoreAppGridView* grid_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    std::optional<double> fadeStart_;
    double fadeDuration_ = 0;
    std::unique_ptr<CADisplayLink> fadeLink_;
    // Set while a re-read is queued, so a burst of changes re-reads once.
    std::shared_ptr<bool> renderQueued_ = std::make_shared<bool>(false);
    int renders_ = 0;
};

} // namespace Workspace
