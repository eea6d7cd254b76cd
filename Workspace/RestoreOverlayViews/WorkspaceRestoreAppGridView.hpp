#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppGridLayout.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include <QRect>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace Workspace {

class WorkspaceRestoreAppIconView;

// The picture of a running restore on one card: one cluster per desktop (icons over a rail), the finished ones
// small at the top and the one being restored large under them, then an even overview at the end. While the
// desktop being restored waits for its first window a light sweeps along its rail; only that cluster redraws per
// frame, and only while motion is allowed. Read-only. Main thread.
class WorkspaceRestoreAppGridView : public NSView {
public:
    using Layout = WorkspaceRestoreAppGridLayout;
    using ClusterMetrics = Layout::ClusterMetrics;
    using ClusterPlacement = Layout::ClusterPlacement;
    using StageLayout = Layout::StageLayout;
    using VisibleBatch = Layout::VisibleBatch;

    struct Inputs {
        std::vector<WorkspaceRestoreProgress::Binding> bindings;
        std::map<std::string, Foundation::URL> applicationURLs;
        bool isRunning = false;
        bool isSettled = false;
        bool isFinished = false;
        SwiftUI::Color accentColor = SwiftUI::Color::white();
        QSizeF availableSize;
        bool compact = false;
        bool reduceMotion = false;
    };

    explicit WorkspaceRestoreAppGridView(Inputs inputs, QWidget* parent = nullptr);
    ~WorkspaceRestoreAppGridView() override;

    // A new evaluation: the same grid (same restore and display) with fresh rows.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    const std::vector<VisibleBatch>& visibleBatches() const { return visible_; }
    const StageLayout& layout() const { return layout_; }
    bool isOverview() const { return overview_; }
    const std::optional<Foundation::UUID>& waitingBatchID() const { return waiting_; }
    // The sweep runs: a batch waits and motion is allowed.
    bool isSweeping() const { return waiting_.has_value() && !inputs_.reduceMotion; }
    // Seconds of the animation clock the sweep is timed from.
    double sweepOrigin() const { return sweepOrigin_; }
    bool hasFrameTimer() const { return frameLink_ != nullptr; }
    // The placeholder shows when no batch is visible; it breathes only while the restore runs with motion.
    bool showsPlaceholder() const { return visible_.empty(); }
    double placeholderOpacity() const;
    // The icon views of a batch's windows, in window order.
    std::vector<WorkspaceRestoreAppIconView*> iconViews(const Foundation::UUID& batchID) const;
    // What a frame redraws: the sweeping cluster alone while only the sweep moves, the placeholder while it
    // breathes, everything while clusters move.
    QRect frameRect() const;
    // The height of the grid's content (its scroll view shows at most the available height of it).
    double contentHeight() const { return layout_.contentHeight; }

    // MARK: Motion

    // Where a batch's cluster is drawn now: on its way from the last layout to this one, slid in while it enters;
    // none for a batch that is neither visible nor leaving.
    std::optional<ClusterPlacement> presentedPlacement(const Foundation::UUID& batchID) const;
    // The grid's spring between layouts (0 → 1); at rest at 1.
    const WorkspaceRestoreOverlayMotion::MotionValue& layoutMotion() const { return layoutMotion_; }
    // A batch's entry (0 → 1), none once it has been shown without one.
    const WorkspaceRestoreOverlayMotion::MotionValue* insertionMotion(const Foundation::UUID& batchID) const;
    // Batches that stopped being visible and still fade out.
    std::vector<Foundation::UUID> leavingBatchIDs() const;
    // The active rail's look now (its tint, glow and highlight move over 0.26 s when the sweep starts or stops).
    WorkspaceRestoreOverlayMotion::RailLook railLook(const Foundation::UUID& batchID) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct LeavingBatch {
        VisibleBatch batch;
        ClusterPlacement placement;
        WorkspaceRestoreOverlayMotion::MotionValue fade{1};
    };

    void evaluate();
    void noteMotion(const std::vector<VisibleBatch>& previousVisible, const StageLayout& previousLayout, double now);
    bool isMoving(double now) const;
    void placeIcons();
    void placeIconsNow();
    void holdRepaints();
    void placeBatchIcons(const VisibleBatch& batch, const ClusterPlacement& placement, double clusterOpacity,
                         std::optional<double> progress);
    void updateTimers();
    std::optional<double> currentSweepProgress() const;

    Inputs inputs_;
    std::vector<VisibleBatch> visible_;
    StageLayout layout_;
    bool overview_ = false;
    std::optional<Foundation::UUID> waiting_;
    bool shownOnce_ = false;
    double sweepOrigin_ = 0;
    double placeholderStart_ = 0;
    struct PlacedIcon {
        WorkspaceRestoreAppIconView* view = nullptr;
        // The placing pass that last placed it.
        std::uint64_t pass = 0;
        // The inputs, and the batch, it was last placed with.
        std::uint64_t inputsRead = 0;
        std::optional<Foundation::UUID> batch;
    };
    std::unordered_map<Foundation::UUID, PlacedIcon> icons_;
    std::uint64_t placePass_ = 0;
    // Counts the inputs taken.
    std::uint64_t inputsRead_ = 1;
    bool holdingRepaints_ = false;
    std::unique_ptr<CADisplayLink> frameLink_;
    WorkspaceRestoreOverlayMotion::MotionValue layoutMotion_{1};
    std::unordered_map<Foundation::UUID, ClusterPlacement> layoutFrom_;
    std::unordered_map<Foundation::UUID, WorkspaceRestoreOverlayMotion::MotionValue> insertions_;
    std::vector<LeavingBatch> leaving_;
    std::unordered_map<Foundation::UUID, WorkspaceRestoreOverlayMotion::MotionValue> railSweep_;
};

} // namespace Workspace
