#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppGridLayout.hpp"

#include <QSizeF>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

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
    // The height the grid takes: the content, at most the available height.
    double contentHeight() const { return layout_.contentHeight; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void evaluate();
    void placeIcons();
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
    std::unordered_map<Foundation::UUID, WorkspaceRestoreAppIconView*> icons_;
    std::unique_ptr<CADisplayLink> frameLink_;
};

} // namespace Workspace
