/*
 * Turns restore progress into positions for icon clusters, one cluster for each visible binding
 * row. Rows are first filtered into batches marked active or completed. The overview pass then
 * lays out its batches alike, while the stage pass sets completed clusters in small rows above one
 * large active cluster. Both passes fit icons to the working width, group clusters into rows,
 * shrink a row that is still too wide, and centre the block vertically. Grid rows hold indices, so
 * the batch list and the metrics list must keep the same order. The sweep functions stand apart
 * and depend only on time and icon position.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppGridLayout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Workspace {

namespace {

using Layout = WorkspaceRestoreAppGridLayout;

// One row of clusters as placed: the row's scale and height.
struct GridRowGeometry {
    double scale = 1;
    double height = 0;
};

// A row only ever shrinks. Two clusters of 300 with a gap of 28 make 628, so a working width of
// 314 gives scale 0.5 and half the tallest height. An empty row keeps scale 1 and height 0.
GridRowGeometry gridRowGeometry(const std::vector<Layout::ClusterMetrics>& row, double columnGap, double workingWidth) {
    double widths = 0;
    double tallest = 0;
    for (const auto& metrics : row) {
        widths += metrics.width();
        tallest = std::max(tallest, metrics.height());
    }
    // The size is unsigned, so subtracting 1 from an empty row would wrap to a huge number of
    // gaps.
    const double rowWidth = widths + static_cast<double>(row.size() > 0 ? row.size() - 1 : 0) * columnGap;
    GridRowGeometry geometry;
    if (rowWidth > 0 && workingWidth / rowWidth < 1) {
        geometry.scale = workingWidth / rowWidth;
    }
    geometry.height = tallest * geometry.scale;
    return geometry;
}

// Centres of a row's clusters, the row centred in the full width.
std::vector<CGPoint> gridRowCenters(const std::vector<Layout::ClusterMetrics>& row, double columnGap,
                                    const GridRowGeometry& geometry, double fullWidth, double top) {
    double widths = 0;
    for (const auto& metrics : row) {
        widths += metrics.width();
    }
    const double gaps = static_cast<double>(row.size() > 0 ? row.size() - 1 : 0) * columnGap;
    // Gaps shrink with the clusters, so the placed row matches the width its scale was computed
    // from. With full width 400, two clusters of 100, a gap of 20 and scale 1, x starts at 90 and
    // the centres fall at 140 and 260.
    double x = (fullWidth - (widths * geometry.scale + gaps * geometry.scale)) / 2;
    std::vector<CGPoint> centers;
    centers.reserve(row.size());
    for (const auto& metrics : row) {
        centers.push_back(CGPoint{x + metrics.width() * geometry.scale / 2, top + geometry.height / 2});
        x += metrics.width() * geometry.scale + columnGap * geometry.scale;
    }
    return centers;
}

// Every index must be valid in `all`, since the lookup is unchecked. The indices come from
// `chunkIndices` over the same count as the metrics.
std::vector<Layout::ClusterMetrics> gridRowMetrics(const std::vector<Layout::ClusterMetrics>& all,
                                                   const std::vector<std::int64_t>& indices) {
    std::vector<Layout::ClusterMetrics> row;
    row.reserve(indices.size());
    for (auto index : indices) {
        row.push_back(all[static_cast<std::size_t>(index)]);
    }
    return row;
}

// A binding without windows counts as one, so its cluster still takes up room in the row.
std::int64_t gridWindowCount(const WorkspaceRestoreProgress::Binding& binding) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(binding.windows.size()), 1);
}

// Rows of fitted clusters: each row's scale and height, and the block they make with their gaps.
struct GridRowBlock {
    std::vector<std::vector<std::int64_t>> rows;
    std::vector<GridRowGeometry> geometries;
    double height = 0;
};

// `geometries` runs parallel to `rows`, which lets the placing step reuse each row's scale and
// height instead of computing them again.
GridRowBlock gridRowBlock(const std::vector<Layout::ClusterMetrics>& metrics, std::vector<std::vector<std::int64_t>> rows,
                          double columnGap, double rowGap, double workingWidth) {
    GridRowBlock block{std::move(rows), {}, 0};
    for (const auto& row : block.rows) {
        block.geometries.push_back(gridRowGeometry(gridRowMetrics(metrics, row), columnGap, workingWidth));
        block.height += block.geometries.back().height;
    }
    // Without this test, no rows would wrap the unsigned subtraction and give an enormous height.
    if (!block.rows.empty()) {
        block.height += static_cast<double>(block.rows.size() - 1) * rowGap;
    }
    return block;
}

// Places the block's rows from `top`, centred in the full width; the n-th batch gets z-index n.
void placeGridRows(Layout::StageLayout& layout, const std::vector<const Layout::VisibleBatch*>& batches,
                   const std::vector<Layout::ClusterMetrics>& metrics, const GridRowBlock& block, double columnGap,
                   double rowGap, double fullWidth, double top, double opacity, bool isOverview) {
    double y = top;
    for (std::size_t rowIndex = 0; rowIndex < block.rows.size(); ++rowIndex) {
        const auto& row = block.rows[rowIndex];
        const auto& geometry = block.geometries[rowIndex];
        const auto centers = gridRowCenters(gridRowMetrics(metrics, row), columnGap, geometry, fullWidth, y);
        for (std::size_t position = 0; position < row.size(); ++position) {
            const auto index = static_cast<std::size_t>(row[position]);
            // The z-index follows the batch's index, not its position in the row, so it keeps
            // rising from one row to the next. Placements are keyed by id: if two batches shared
            // one, the later would replace the earlier.
            layout.placements[batches[index]->id()] = Layout::ClusterPlacement{
                centers[position], metrics[index], geometry.scale, opacity, static_cast<double>(index + 1), isOverview};
        }
        // The gap is added between rows only, as in the block height, so the last row ends exactly
        // at `top` plus that height.
        y += geometry.height + (rowIndex + 1 < block.rows.size() ? rowGap : 0);
    }
}

// Rounds up for a non-negative numerator and a positive denominator: 5 over 2 gives 3, and 0 gives
// 0.
std::int64_t ceilDivide(std::int64_t numerator, std::int64_t denominator) {
    return (numerator + denominator - 1) / denominator;
}

} // namespace

// The longest line decides the width: 3 windows with room for 5 use 3 columns, while 12 windows
// with room for 6 use 6.
std::int64_t Layout::ClusterMetrics::columns() const {
    return std::min(std::max<std::int64_t>(windowCount, 1), maxPerLine);
}

double Layout::ClusterMetrics::width() const {
    const auto count = columns();
    return iconSize * static_cast<double>(count) + spacing * static_cast<double>(std::max<std::int64_t>(count - 1, 0));
}

// Lines are spaced like the icons within them, and the rail comes once, below the last line. Two
// lines of 20 with spacing 4, rail gap 8 and rail height 2 make 54.
double Layout::ClusterMetrics::height() const {
    return iconSize * static_cast<double>(lineCount) +
           spacing * static_cast<double>(std::max<std::int64_t>(lineCount - 1, 0)) + railGap + railHeight;
}

std::vector<std::vector<std::int64_t>> Layout::chunkIndices(std::int64_t count, std::int64_t runLength) {
    std::vector<std::vector<std::int64_t>> runs;
    // A run length of 0 would leave `start` where it is and the loop would never end. Five items
    // in runs of 2 give {0,1}, {2,3} and {4}.
    const std::int64_t length = std::max<std::int64_t>(runLength, 1);
    for (std::int64_t start = 0; start < count; start += length) {
        std::vector<std::int64_t> run;
        for (std::int64_t index = start; index < std::min(start + length, count); ++index) {
            run.push_back(index);
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Tries three fits in turn: preferred sizes on one line, shrunken sizes on one line, then minimum
// sizes over several lines. With icon 50, spacing 10 and minimum icon 20, four windows need 230.
// At width 160 they shrink to icon 34 and spacing 6, which takes 154.
Layout::ClusterMetrics Layout::fitCluster(std::int64_t windowCount, const FitParameters& parameters, double fitWidth) {
    const std::int64_t n = std::max<std::int64_t>(windowCount, 1);
    const double count = static_cast<double>(n);
    const double natural = parameters.preferredIcon * count + parameters.preferredSpacing * (count - 1);
    ClusterMetrics metrics;
    metrics.windowCount = n;
    metrics.railGap = parameters.railGap;
    metrics.railHeight = 2;
    if (fitWidth >= natural) {
        metrics.iconSize = parameters.preferredIcon;
        metrics.spacing = parameters.preferredSpacing;
        metrics.lineCount = 1;
        metrics.maxPerLine = n;
        return metrics;
    }
    const double ratio = fitWidth / natural;
    const double shrunk = std::floor(parameters.preferredIcon * ratio);
    if (shrunk >= parameters.minimumIcon) {
        metrics.iconSize = shrunk;
        // Rounding down keeps the line within the width, but the minimum spacing can push it
        // slightly over. Ten windows with preferred sizes 22 and 4 at width 235 get icon 20 and
        // spacing 4, which is 236. In a grid row, the row's scale absorbs the excess.
        metrics.spacing = std::max(std::floor(parameters.preferredSpacing * ratio), parameters.minimumSpacing);
        metrics.lineCount = 1;
        metrics.maxPerLine = n;
        return metrics;
    }
    // A line has one spacing fewer than icons, so one spacing is added to the width before
    // dividing. Width 160 with icon 20 and spacing 4 gives 164 / 24, so 6 per line, and 12 windows
    // take two lines. Raising the width to at least one icon keeps the result at 1 or more.
    const double perLine = std::trunc((std::max(fitWidth, parameters.minimumIcon) + parameters.minimumSpacing) /
                                      (parameters.minimumIcon + parameters.minimumSpacing));
    const std::int64_t lineLength = std::max<std::int64_t>(1, static_cast<std::int64_t>(perLine));
    metrics.iconSize = parameters.minimumIcon;
    metrics.spacing = parameters.minimumSpacing;
    metrics.lineCount = ceilDivide(n, lineLength);
    metrics.maxPerLine = lineLength;
    return metrics;
}

// The available height wins when it is smaller: 120 gives 120 in both modes, while 300 gives 148
// compact and 176 otherwise.
double Layout::baseHeight(bool compact, double availableHeight) {
    return std::min(compact ? 148.0 : 176.0, availableHeight);
}

// The lower bound can exceed the real width: with 100 available, clusters are still fitted against
// 160.
double Layout::workingWidth() const {
    return std::max(availableWidth - (compact ? 16.0 : 32.0), 160.0);
}

// Every batch gets the same treatment whatever its state. An empty list yields no placements and a
// content height of at least twice the margin.
Layout::StageLayout Layout::overviewLayout(const std::vector<VisibleBatch>& batches, double margin,
                                           double baseHeight) const {
    StageLayout layout;
    const auto count = static_cast<std::int64_t>(batches.size());
    const double width = workingWidth();
    FitParameters parameters;
    // Preferred sizes step down as clusters are added, so that more of them fit before rows need
    // scaling. The minimum sizes below depend only on `compact`.
    if (count <= 1) {
        parameters.preferredIcon = compact ? 42 : 50;
        parameters.preferredSpacing = compact ? 8 : 10;
    } else if (count <= 3) {
        parameters.preferredIcon = compact ? 30 : 36;
        parameters.preferredSpacing = compact ? 8 : 10;
    } else if (count <= 5) {
        parameters.preferredIcon = compact ? 25 : 30;
        parameters.preferredSpacing = compact ? 5 : 7;
    } else {
        parameters.preferredIcon = compact ? 22 : 26;
        parameters.preferredSpacing = compact ? 5 : 7;
    }
    parameters.minimumIcon = compact ? 16 : 20;
    parameters.minimumSpacing = 4;
    parameters.railGap = compact ? 6 : 8;
    const double columnGap = compact ? 20 : 28;
    const double rowGap = compact ? 22 : 30;

    std::vector<ClusterMetrics> metrics;
    metrics.reserve(batches.size());
    double total = 0;
    for (const auto& batch : batches) {
        metrics.push_back(fitCluster(gridWindowCount(batch.binding), parameters, width));
        total += metrics.back().width();
    }
    // Up to four clusters share one row if that needs a scale of 0.78 or more. At width 600, three
    // clusters of 220 with gaps of 28 make 716, under the limit of about 769, so they stay
    // together at about 0.84. Otherwise up to eight clusters go into two rows, and larger counts
    // aim for three rows with at most four columns: 9 gives 3 columns, while 13 gives 4 and a
    // fourth row.
    std::int64_t columns = 0;
    if (count <= 4 && width / 0.78 >= total + static_cast<double>(count - 1) * columnGap) {
        columns = count;
    } else if (count <= 8) {
        columns = ceilDivide(count, 2);
    } else {
        columns = std::min<std::int64_t>(ceilDivide(count, 3), 4);
    }
    const auto block = gridRowBlock(metrics, chunkIndices(count, columns), columnGap, rowGap, width);
    layout.contentHeight = std::max(baseHeight, 2 * margin + block.height);
    // These pointers refer into `batches`, which outlives the call below, and keep the order in
    // which `metrics` was filled.
    std::vector<const VisibleBatch*> ordered;
    for (const auto& batch : batches) {
        ordered.push_back(&batch);
    }
    // A block that sets the content height starts at the margin; a shorter one is centred. With
    // base height 176, margin 16 and block height 100, it starts at 38.
    placeGridRows(layout, ordered, metrics, block, columnGap, rowGap, availableWidth,
                  std::max(margin, (layout.contentHeight - block.height) / 2), 1, true);
    return layout;
}

Layout::StageLayout Layout::stageLayout(const std::vector<VisibleBatch>& batches, double margin,
                                        double baseHeight) const {
    StageLayout layout;
    const double width = workingWidth();
    std::vector<const VisibleBatch*> completed;
    const VisibleBatch* active = nullptr;
    for (const auto& batch : batches) {
        if (batch.state == BatchState::completed) {
            completed.push_back(&batch);
        } else if (active == nullptr) {
            // The first batch that is not completed becomes the active one. Later ones of that
            // kind get no placement.
            active = &batch;
        }
    }
    const auto n = static_cast<std::int64_t>(completed.size());
    FitParameters small;
    // From five completed clusters on, icons and spacing get smaller, which delays the split into
    // two rows.
    small.preferredIcon = compact ? (n >= 5 ? 18 : 22) : (n >= 5 ? 22 : 26);
    small.preferredSpacing = n >= 5 ? 4 : 6;
    small.minimumIcon = compact ? 16 : 20;
    small.minimumSpacing = 4;
    small.railGap = compact ? 6 : 8;
    const double columnGap = compact ? 16 : 22;
    const double rowGap = compact ? 14 : 18;

    std::vector<ClusterMetrics> metrics;
    double total = 0;
    for (const auto* batch : completed) {
        metrics.push_back(fitCluster(gridWindowCount(batch->binding), small, width));
        total += metrics.back().width();
    }
    std::vector<std::vector<std::int64_t>> rows;
    if (n > 0) {
        total += static_cast<double>(n - 1) * columnGap;
        // A single row may shrink to 0.68 before it is split, and fewer than five clusters are
        // never split. At width 600, six clusters totalling 800 stay in one row at 0.75, while a
        // total of 900 gives two rows of three. Seven would split into four and three.
        const bool twoRows = total > 0 && width / total < 1 && n >= 5 && width / total < 0.68;
        rows = chunkIndices(n, twoRows ? ceilDivide(n, 2) : n);
    }
    const auto block = gridRowBlock(metrics, std::move(rows), columnGap, rowGap, width);
    const double completedHeight = block.height;

    std::optional<ClusterMetrics> activeMetrics;
    if (active != nullptr) {
        FitParameters large;
        large.preferredIcon = compact ? 48 : 58;
        large.preferredSpacing = compact ? 14 : 18;
        large.minimumIcon = compact ? 30 : 36;
        large.minimumSpacing = 8;
        large.railGap = compact ? 10 : 12;
        activeMetrics = fitCluster(gridWindowCount(active->binding), large, width);
    }
    const double activeHeight = activeMetrics ? activeMetrics->height() : 0;
    // The gap separates two sections, so it counts only when both exist. Otherwise the remaining
    // section would sit off centre.
    const double sectionGap = (n > 0 && active != nullptr) ? (compact ? 28 : 38) : 0;
    const double totalHeight = completedHeight + sectionGap + activeHeight;
    layout.contentHeight = std::max(baseHeight, 2 * margin + totalHeight);
    const double top = std::max(margin, (layout.contentHeight - totalHeight) / 2);

    placeGridRows(layout, completed, metrics, block, columnGap, rowGap, availableWidth, top, 0.9, false);
    if (active != nullptr) {
        // Completed clusters have z-indices 1 to n, so n + 10 keeps the active cluster in front.
        // It is placed at scale 1, because its fit alone decides its size.
        layout.placements[active->id()] =
            ClusterPlacement{CGPoint{availableWidth / 2, top + completedHeight + sectionGap + activeHeight / 2},
                             *activeMetrics, 1, 1, static_cast<double>(n + 10), false};
    }
    return layout;
}

// Keeps the order of the bindings and leaves out those that have not begun, except where nothing
// else could be shown during a run.
std::vector<Layout::VisibleBatch> Layout::visibleBatches(const std::vector<WorkspaceRestoreProgress::Binding>& bindings,
                                                         bool isSettled, bool isRunning) {
    using BindingPhase = WorkspaceRestoreProgress::BindingPhase;
    std::vector<VisibleBatch> visible;
    if (bindings.empty()) {
        return visible;
    }
    const bool anyPending = std::any_of(bindings.begin(), bindings.end(),
                                        [](const auto& row) { return row.phase == BindingPhase::pending; });
    if (isSettled || !anyPending) {
        for (const auto& row : bindings) {
            visible.push_back(VisibleBatch{row, BatchState::completed});
        }
        return visible;
    }
    // The loop runs to the end on purpose: the last pending row that has started wins. If row 1 is
    // done, rows 2 and 3 are pending and started, and row 4 has not started, then 3 is active, 1
    // and 2 show as completed, and 4 stays hidden.
    std::optional<std::size_t> activeIndex;
    for (std::size_t index = 0; index < bindings.size(); ++index) {
        if (bindings[index].phase == BindingPhase::pending && bindings[index].hasStarted) {
            activeIndex = index;
        }
    }
    for (std::size_t index = 0; index < bindings.size(); ++index) {
        const auto& row = bindings[index];
        if (activeIndex == index) {
            visible.push_back(VisibleBatch{row, BatchState::active});
        } else if (row.phase != BindingPhase::pending || (activeIndex && index < *activeIndex && row.hasStarted)) {
            visible.push_back(VisibleBatch{row, BatchState::completed});
        }
    }
    // Getting here with nothing visible means every row is pending and none has started. The first
    // row then stands in as active, so a running restore has something to show.
    if (visible.empty() && isRunning) {
        visible.push_back(VisibleBatch{bindings.front(), BatchState::active});
    }
    return visible;
}

bool Layout::isOverviewMode(const std::vector<WorkspaceRestoreProgress::Binding>& bindings, bool isSettled) {
    if (isSettled) {
        return true;
    }
    // `none_of` is true for an empty list, so the emptiness test keeps a restore without bindings
    // out of overview mode until it is settled.
    return !bindings.empty() && std::none_of(bindings.begin(), bindings.end(), [](const auto& row) {
        return row.phase == WorkspaceRestoreProgress::BindingPhase::pending;
    });
}

std::optional<Foundation::UUID> Layout::waitingBatchID(const std::vector<VisibleBatch>& batches, bool isRunning,
                                                       bool isOverview) {
    if (!isRunning || isOverview) {
        return std::nullopt;
    }
    const auto active = std::find_if(batches.begin(), batches.end(),
                                     [](const auto& batch) { return batch.state == BatchState::active; });
    if (active == batches.end()) {
        return std::nullopt;
    }
    // One window that has an entry order or has left the pending phase ends the waiting. An active
    // batch with no windows counts as waiting, since `all_of` is true for an empty range.
    const bool waiting = std::all_of(active->binding.windows.begin(), active->binding.windows.end(), [](const auto& window) {
        return !window.entryOrder && window.phase == WorkspaceRestoreProgress::WindowPhase::pending;
    });
    return waiting ? std::optional(active->id()) : std::nullopt;
}

// Equality depends on the order, ids and states of the batches and on the two flags. A change to a
// window inside a binding does not alter the signature by itself.
Layout::LayoutSignature Layout::layoutSignature(const std::vector<VisibleBatch>& batches, bool isOverview,
                                                bool isFinished) {
    LayoutSignature signature{{}, isOverview, isFinished};
    signature.batches.reserve(batches.size());
    for (const auto& batch : batches) {
        signature.batches.push_back(BatchSignature{batch.id(), batch.state});
    }
    return signature;
}

double Layout::sweepProgress(double secondsSinceOrigin) {
    const double elapsed = std::max(secondsSinceOrigin, 0.0);
    // The cosine slows the sweep at both ends. With a period of 1.35 it is at 0 at the start, 0.5
    // after 0.3375 s and 1 after 0.675 s.
    return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * elapsed / sweepPeriod);
}

// Each icon has a centre between 0 and 1, and the light falls off smoothly on both sides of it.
// For icon 1 of 5 the centre is 0.25: progress 0.25 gives 1, 0.39 gives 0.5, and 0.53 or beyond
// gives 0.
double Layout::sweepGlint(std::optional<double> progress, std::int64_t index, std::int64_t count) {
    if (!progress) {
        return 0;
    }
    double center = 0.5;
    double halfWidth = 0.45;
    // A single icon keeps the middle as its centre, which also avoids dividing by zero. Two icons
    // sit at 0 and 1, so both are dark when the sweep is at 0.5.
    if (count >= 2) {
        center = static_cast<double>(index) / static_cast<double>(count - 1);
        halfWidth = count == 2 ? 0.45 : 0.28;
    }
    // The distance is capped at 1 below because the cosine would rise again past half a turn and
    // relight distant icons.
    const double distance = std::abs(*progress - center) / halfWidth;
    return (1 + std::cos(std::numbers::pi * std::min(distance, 1.0))) / 2;
}

} // namespace Workspace
