/*
 * Arranges window groups as tiles that keep their rough desktop order and relative size. The
 * constructor turns the groups into slots, sorted by position, with a clamped aspect ratio and a
 * size in unit terms. `arrange` then searches for the largest common scale at which `packRows`
 * fits the slots into the rectangle, and centres the resulting rows. Slot order is fixed after
 * construction, and row packing refers to slots by their position in it.
 */
#include "Workspace/Preview/WorkspaceWindowOverviewLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Workspace {

namespace {

constexpr CGFloat overviewTieTolerance = 1e-6;
// Each step halves the range of scales, so 32 steps leave an uncertainty of the upper bound
// divided by 2^32.
constexpr int overviewBisectionSteps = 32;
constexpr CGFloat overviewInfinity = std::numeric_limits<CGFloat>::infinity();

} // namespace

WorkspaceWindowOverviewLayout::WorkspaceWindowOverviewLayout(const std::vector<WorkspaceSpatialWindowGroup>& groups) {
    // No visible size is passed, so the special placement of a lone window does not apply here.
    auto layout = WorkspaceSpatialLayout::make(spatialItems(groups), std::nullopt);
    struct Entry {
        std::size_t index;
        std::optional<WorkspaceSpatialItem> item;
        std::optional<CGRect> normalized;
        CGFloat band;
        CGFloat midX;
    };
    std::vector<Entry> entries;
    entries.reserve(groups.size());
    for (std::size_t index = 0; index < groups.size(); ++index) {
        // Infinite band and midpoint make groups without a normalized frame sort behind the placed
        // ones.
        Entry entry{index, groups[index].spatialItem(), std::nullopt, overviewInfinity, overviewInfinity};
        if (auto found = layout.normalizedFrames.find(groups[index].id); found != layout.normalizedFrames.end()) {
            entry.normalized = found->second;
            // Cuts the desktop's height into eighths so that windows at nearly the same height
            // read as one line: midpoints 0.30 and 0.36 both fall in band 2, 0.40 in band 3.
            entry.band = std::floor(8 * CGRectGetMidY(found->second));
            entry.midX = CGRectGetMidX(found->second);
        }
        entries.push_back(std::move(entry));
    }
    if (!layout.normalizedFrames.empty()) {
        // Ties keep the order of the incoming groups, which keeps the result the same for the same
        // input.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.band != b.band) {
                return a.band < b.band;
            }
            return a.midX < b.midX;
        });
    }
    slots_.reserve(entries.size());
    for (const auto& entry : entries) {
        Slot slot;
        slot.groupID = groups[entry.index].id;
        const CGFloat rawAspect = entry.item ? entry.item->frame.size.width / entry.item->frame.size.height : 1.4;
        slot.aspectRatio = std::min(std::max(rawAspect, CGFloat(0.65)), CGFloat(2.4));
        // Maps the covered area onto 0.04 to 1, so that tiny windows stay visible: a quarter of
        // the desktop gives 0.25 * 0.96 + 0.04 = 0.28.
        const CGFloat share = entry.normalized
                                  ? entry.normalized->size.width * entry.normalized->size.height * 0.96 + 0.04
                                  : 0.1936;
        slot.center = entry.normalized ? CGPointMake(CGRectGetMidX(*entry.normalized), CGRectGetMidY(*entry.normalized))
                                       : CGPointMake(0.5, 0.5);
        // Solves width * height = share and width / height = aspect ratio. Share 0.28 at ratio 1.4
        // gives about 0.626 by 0.447.
        slot.naturalSize = CGSizeMake(std::sqrt(slot.aspectRatio * share), std::sqrt(share / slot.aspectRatio));
        slots_.push_back(slot);
    }
}

// Splits the slots, in order, into rows of the least total height. `best[n]` is the least height
// for the first n slots, `penalty[n]` its tie-breaker and `start[n]` the first slot of the last
// row, from which the rows are read back.
WorkspaceWindowOverviewLayout::RowPacking
WorkspaceWindowOverviewLayout::packRows(CGFloat scale, CGFloat availableWidth, CGFloat spacing) const {
    const auto count = slots_.size();
    RowPacking packing;
    packing.tileSizes.reserve(count);
    for (const auto& slot : slots_) {
        const auto width = slot.naturalSize.width * scale;
        packing.tileSizes.push_back(CGSizeMake(width, width / slot.aspectRatio));
    }
    std::vector<CGFloat> best(count + 1, overviewInfinity), penalty(count + 1, overviewInfinity);
    std::vector<std::size_t> start(count + 1, 0);
    best[0] = 0;
    penalty[0] = 0;
    for (std::size_t end = 1; end <= count; ++end) {
        CGFloat rowWidth = 0, rowHeight = 0;
        // Grows the last row backwards from `end - 1`. Its width only increases on the way, so the
        // first overflow ends the search.
        for (std::size_t m = end; m-- > 0;) {
            rowWidth += packing.tileSizes[m].width + (m < end - 1 ? spacing : 0);
            if (rowWidth > availableWidth + overviewTieTolerance) {
                break;
            }
            rowHeight = std::max(rowHeight, packing.tileSizes[m].height);
            const auto candidate = best[m] + rowHeight + (m > 0 ? spacing : 0);
            const auto emptyShare = std::max(CGFloat(0), (availableWidth - rowWidth) / availableWidth);
            // Among equally high splittings, squaring favours evenly filled rows: empty shares of
            // 0.3 and 0.3 cost 0.18, shares of 0.1 and 0.5 cost 0.26.
            const auto candidatePenalty = emptyShare * emptyShare + penalty[m];
            // A prefix that could not be packed has infinite height and fails both tests, since
            // infinity minus infinity is NaN. Thus `best[end]` stays infinite when nothing fits.
            if (best[end] - overviewTieTolerance > candidate ||
                (std::abs(candidate - best[end]) <= overviewTieTolerance && penalty[end] > candidatePenalty)) {
                best[end] = candidate;
                penalty[end] = candidatePenalty;
                start[end] = m;
            }
        }
    }
    packing.totalHeight = best[count];
    for (std::size_t end = count; end > 0;) {
        std::vector<std::size_t> row(end - start[end]);
        std::iota(row.begin(), row.end(), start[end]);
        packing.rows.push_back(std::move(row));
        // A tile that fits no row leaves start at 0: the read-back still ends.
        end = start[end];
    }
    std::reverse(packing.rows.begin(), packing.rows.end());
    return packing;
}

// The result refers to a member, so a later call with another rectangle can overwrite it. Empty
// results go to `uncached_` and leave the last real arrangement in the cache.
const WorkspaceWindowOverviewLayout::Arrangement& WorkspaceWindowOverviewLayout::arrange(const CGRect& bounds) {
    if (cachedBounds_ && *cachedBounds_ == bounds && cachedArrangement_) {
        return *cachedArrangement_;
    }
    auto emptyArrangement = [&]() -> const Arrangement& {
        uncached_ = Arrangement{{}, bounds, 0, 0};
        return uncached_;
    };
    if (slots_.empty() || !isValidPreviewFrame(bounds)) {
        return emptyArrangement();
    }
    const auto width = bounds.size.width, height = bounds.size.height;
    const auto count = static_cast<CGFloat>(slots_.size());
    // The gap shrinks with small canvases and many tiles: nine tiles in 90 by 90 give 90 / 15 = 6.
    // The divisor is at least 9, so the margins cannot use up the width.
    const auto spacing = std::min(std::min(width, height) / ((std::ceil(std::sqrt(count)) + 2) * 3), CGFloat(12));
    const auto availableWidth = width - 2 * spacing;
    const auto availableHeight = std::max(height - 2 * spacing, CGFloat(0));
    CGFloat upperBound = overviewInfinity;
    for (const auto& slot : slots_) {
        // Above this scale the widest tile would no longer fit a row by itself.
        upperBound = std::min(upperBound, availableWidth / slot.naturalSize.width);
    }
    if (!(upperBound > 0) || !std::isfinite(upperBound)) {
        return emptyArrangement();
    }
    CGFloat low = 0, high = upperBound;
    // Total height does not shrink as the scale grows, which is what makes bisection valid. `low`
    // moves only to scales that fit, so the final packing uses it and not the last one tried.
    for (int step = 0; step < overviewBisectionSteps; ++step) {
        const auto middle = low + (high - low) * 0.5;
        if (packRows(middle, availableWidth, spacing).totalHeight <= availableHeight) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const auto packing = packRows(low, availableWidth, spacing);
    if (!std::isfinite(packing.totalHeight)) {
        return emptyArrangement();
    }
    Arrangement arrangement{{}, bounds, static_cast<int>(packing.rows.size()), low};
    CGFloat y = CGRectGetMidY(bounds) - packing.totalHeight / 2;
    for (const auto& row : packing.rows) {
        CGFloat rowWidth = spacing * static_cast<CGFloat>(row.size() - 1), rowHeight = 0;
        for (auto position : row) {
            rowWidth += packing.tileSizes[position].width;
            rowHeight = std::max(rowHeight, packing.tileSizes[position].height);
        }
        // Rows hold consecutive slots, which may come from different bands, so each is put in
        // left-to-right desktop order. Reordering within a row changes neither its width nor its
        // height.
        auto ordered = row;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [&](std::size_t a, std::size_t b) { return slots_[a].center.x < slots_[b].center.x; });
        CGFloat x = CGRectGetMidX(bounds) - rowWidth / 2;
        for (auto position : ordered) {
            const auto size = packing.tileSizes[position];
            const auto frame = CGRectMake(x, y + (rowHeight - size.height) / 2, size.width, size.height);
            if (isValidPreviewFrame(frame)) {
                // If groups share an identifier, the first one placed keeps its frame.
                arrangement.frames.try_emplace(slots_[position].groupID, frame);
            }
            x += size.width + spacing;
        }
        y += rowHeight + spacing;
    }
    cachedBounds_ = bounds;
    cachedArrangement_ = std::move(arrangement);
    return *cachedArrangement_;
}

} // namespace Workspace
