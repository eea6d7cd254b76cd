#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/WorkspaceRestoreProgress.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Workspace {

// What the restore overlay's application grid works out from its inputs: which binding rows show, in which state,
// which one waits for its first window, and where each desktop's cluster stands. No state, no drawing; the grid
// view recomputes all of it on every evaluation.
struct WorkspaceRestoreAppGridLayout {
    enum class BatchState { active, completed };

    struct VisibleBatch {
        WorkspaceRestoreProgress::Binding binding;
        BatchState state = BatchState::completed;
        const Foundation::UUID& id() const { return binding.id; }
        friend bool operator==(const VisibleBatch&, const VisibleBatch&) = default;
    };

    struct BatchSignature {
        Foundation::UUID id;
        BatchState state = BatchState::completed;
        friend bool operator==(const BatchSignature&, const BatchSignature&) = default;
    };

    struct LayoutSignature {
        std::vector<BatchSignature> batches;
        bool isOverview = false;
        bool isFinished = false;
        friend bool operator==(const LayoutSignature&, const LayoutSignature&) = default;
    };

    struct ClusterMetrics {
        std::int64_t windowCount = 1;
        double iconSize = 0;
        double spacing = 0;
        std::int64_t lineCount = 1;
        std::int64_t maxPerLine = 1;
        double railGap = 0;
        double railHeight = 2;

        std::int64_t columns() const;
        double width() const;
        double height() const;
        friend bool operator==(const ClusterMetrics&, const ClusterMetrics&) = default;
    };

    struct ClusterPlacement {
        CGPoint center;
        ClusterMetrics metrics;
        double scale = 1;
        double opacity = 1;
        double zIndex = 0;
        bool isOverview = false;
        friend bool operator==(const ClusterPlacement&, const ClusterPlacement&) = default;
    };

    struct StageLayout {
        std::unordered_map<Foundation::UUID, ClusterPlacement> placements;
        double contentHeight = 0;
    };

    // The sizes one mode fits a cluster with.
    struct FitParameters {
        double preferredIcon = 0;
        double preferredSpacing = 0;
        double minimumIcon = 0;
        double minimumSpacing = 0;
        double railGap = 0;
    };

    static constexpr double margin = 16;
    static constexpr double sweepPeriod = 1.35;

    // The grid's own inputs that the layout passes read.
    double availableWidth = 0;
    bool compact = false;

    // 0..<count in runs of max(runLength, 1).
    static std::vector<std::vector<std::int64_t>> chunkIndices(std::int64_t count, std::int64_t runLength);
    static ClusterMetrics fitCluster(std::int64_t windowCount, const FitParameters& parameters, double fitWidth);
    static double baseHeight(bool compact, double availableHeight);

    // The width clusters are fitted against.
    double workingWidth() const;
    StageLayout overviewLayout(const std::vector<VisibleBatch>& batches, double margin, double baseHeight) const;
    StageLayout stageLayout(const std::vector<VisibleBatch>& batches, double margin, double baseHeight) const;

    static std::vector<VisibleBatch> visibleBatches(const std::vector<WorkspaceRestoreProgress::Binding>& bindings,
                                                    bool isSettled, bool isRunning);
    static bool isOverviewMode(const std::vector<WorkspaceRestoreProgress::Binding>& bindings, bool isSettled);
    static std::optional<Foundation::UUID> waitingBatchID(const std::vector<VisibleBatch>& batches, bool isRunning,
                                                          bool isOverview);
    static LayoutSignature layoutSignature(const std::vector<VisibleBatch>& batches, bool isOverview,
                                           bool isFinished);

    // 0 → 1 → 0 every `sweepPeriod` seconds from the origin; negative elapsed time counts as 0.
    static double sweepProgress(double secondsSinceOrigin);
    // How strongly the sweep at `progress` lights icon `index` of a line of `count` icons (0 without progress).
    static double sweepGlint(std::optional<double> progress, std::int64_t index, std::int64_t count);
};

} // namespace Workspace
