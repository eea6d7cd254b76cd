#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppIconView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <set>

namespace Workspace {

using namespace RestoreOverlayPainting;

namespace {

// Icons are drawn in a square this much larger than the icon, so the glow and the badge fit.
constexpr double gridIconViewMargin = 1.6;

double gridLineWidth(const WorkspaceRestoreAppGridLayout::ClusterMetrics& metrics) {
    return metrics.width();
}

// The placeholder's breathing: 0.35 → 0.8 → 0.35 over 2.4 s, cubic.
double gridPlaceholderPulse(double seconds) {
    const double into = std::fmod(std::max(seconds, 0.0), 2.4);
    const double t = into < 1.2 ? into / 1.2 : (into - 1.2) / 1.2;
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    return into < 1.2 ? 0.35 + 0.45 * eased : 0.8 - 0.45 * eased;
}

} // namespace

WorkspaceRestoreAppGridView::WorkspaceRestoreAppGridView(Inputs inputs, QWidget* parent)
    : NSView(parent), inputs_(std::move(inputs)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholderStart_ = CACurrentMediaTime();
    evaluate();
}

WorkspaceRestoreAppGridView::~WorkspaceRestoreAppGridView() = default;

void WorkspaceRestoreAppGridView::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    evaluate();
}

void WorkspaceRestoreAppGridView::evaluate() {
    visible_ = Layout::visibleBatches(inputs_.bindings, inputs_.isSettled, inputs_.isRunning);
    overview_ = Layout::isOverviewMode(inputs_.bindings, inputs_.isSettled);
    const auto waiting = Layout::waitingBatchID(visible_, inputs_.isRunning, overview_);
    // The sweep restarts from 0 whenever another batch starts waiting.
    if (waiting && (!shownOnce_ || waiting != waiting_)) {
        sweepOrigin_ = CACurrentMediaTime();
    }
    shownOnce_ = true;
    waiting_ = waiting;
    Layout grid;
    grid.availableWidth = inputs_.availableSize.width();
    grid.compact = inputs_.compact;
    const double base = Layout::baseHeight(inputs_.compact, inputs_.availableSize.height());
    if (visible_.empty()) {
        layout_ = StageLayout{{}, base};
    } else if (overview_) {
        layout_ = grid.overviewLayout(visible_, Layout::margin, base);
    } else {
        layout_ = grid.stageLayout(visible_, Layout::margin, base);
    }
    placeIcons();
    updateTimers();
    update();
}

void WorkspaceRestoreAppGridView::placeIcons() {
    std::set<Foundation::UUID> shown;
    const auto progress = currentSweepProgress();
    for (const auto& batch : visible_) {
        const auto placement = layout_.placements.find(batch.id());
        if (placement == layout_.placements.end()) {
            continue;
        }
        const auto& metrics = placement->second.metrics;
        const double scale = placement->second.scale;
        const double clusterWidth = gridLineWidth(metrics);
        const double clusterHeight = metrics.height();
        const auto& windows = batch.binding.windows;
        const bool sweeps = waiting_ == batch.id();
        for (std::size_t index = 0; index < windows.size(); ++index) {
            const auto line = static_cast<std::int64_t>(index) / metrics.maxPerLine;
            const auto position = static_cast<std::int64_t>(index) % metrics.maxPerLine;
            const auto inLine = std::min<std::int64_t>(
                metrics.maxPerLine, static_cast<std::int64_t>(windows.size()) - line * metrics.maxPerLine);
            const double lineWidth = metrics.iconSize * static_cast<double>(inLine) +
                                     metrics.spacing * static_cast<double>(std::max<std::int64_t>(inLine - 1, 0));
            const double localX = (clusterWidth - lineWidth) / 2 +
                                  static_cast<double>(position) * (metrics.iconSize + metrics.spacing) +
                                  metrics.iconSize / 2;
            const double localY = static_cast<double>(line) * (metrics.iconSize + metrics.spacing) + metrics.iconSize / 2;
            const QPointF center(placement->second.center.x + (localX - clusterWidth / 2) * scale,
                                 placement->second.center.y + (localY - clusterHeight / 2) * scale);
            WorkspaceRestoreAppIconView::Inputs iconInputs;
            iconInputs.window = windows[index];
            if (const auto url = inputs_.applicationURLs.find(windows[index].bundleIdentifier);
                url != inputs_.applicationURLs.end()) {
                iconInputs.applicationURL = url->second;
            }
            iconInputs.size = metrics.iconSize;
            iconInputs.isActiveBatch = batch.state == Layout::BatchState::active;
            iconInputs.reduceMotion = inputs_.reduceMotion;
            iconInputs.sweepGlint =
                sweeps && !inputs_.reduceMotion ? Layout::sweepGlint(progress, position, inLine) : 0;
            auto*& view = icons_[windows[index].id];
            if (view == nullptr) {
                view = new WorkspaceRestoreAppIconView(iconInputs, this);
            } else {
                view->setInputs(iconInputs);
            }
            const double side = metrics.iconSize * gridIconViewMargin * scale;
            view->setGeometry(QRectF(center.x() - side / 2, center.y() - side / 2, side, side).toRect());
            view->show();
            shown.insert(windows[index].id);
        }
    }
    for (auto it = icons_.begin(); it != icons_.end();) {
        if (!shown.contains(it->first)) {
            delete it->second;
            it = icons_.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkspaceRestoreAppGridView::updateTimers() {
    const bool placeholderPulses = visible_.empty() && inputs_.isRunning && !inputs_.reduceMotion;
    if (!isSweeping() && !placeholderPulses) {
        frameLink_.reset();
        return;
    }
    if (frameLink_) {
        return;
    }
    frameLink_ = displayLink([this](CADisplayLink&) {
        if (isSweeping()) {
            // Only the sweeping cluster's icons change per frame.
            const auto progress = currentSweepProgress();
            for (const auto& batch : visible_) {
                if (batch.id() != waiting_) {
                    continue;
                }
                const auto views = iconViews(batch.id());
                const auto placement = layout_.placements.find(batch.id());
                if (placement == layout_.placements.end()) {
                    continue;
                }
                const auto perLine = placement->second.metrics.maxPerLine;
                for (std::size_t index = 0; index < views.size(); ++index) {
                    const auto line = static_cast<std::int64_t>(index) / perLine;
                    const auto inLine =
                        std::min<std::int64_t>(perLine, static_cast<std::int64_t>(views.size()) - line * perLine);
                    auto inputs = views[index]->inputs();
                    inputs.sweepGlint =
                        Layout::sweepGlint(progress, static_cast<std::int64_t>(index) % perLine, inLine);
                    views[index]->setInputs(inputs);
                }
            }
        }
        update();
    });
}

std::optional<double> WorkspaceRestoreAppGridView::currentSweepProgress() const {
    if (!isSweeping()) {
        return std::nullopt;
    }
    return Layout::sweepProgress(CACurrentMediaTime() - sweepOrigin_);
}

double WorkspaceRestoreAppGridView::placeholderOpacity() const {
    if (!inputs_.isRunning || inputs_.reduceMotion) {
        return 0.6;
    }
    return gridPlaceholderPulse(CACurrentMediaTime() - placeholderStart_);
}

std::vector<WorkspaceRestoreAppIconView*> WorkspaceRestoreAppGridView::iconViews(const Foundation::UUID& batchID) const {
    std::vector<WorkspaceRestoreAppIconView*> views;
    for (const auto& batch : visible_) {
        if (batch.id() != batchID) {
            continue;
        }
        for (const auto& window : batch.binding.windows) {
            if (const auto found = icons_.find(window.id); found != icons_.end()) {
                views.push_back(found->second);
            }
        }
    }
    return views;
}

void WorkspaceRestoreAppGridView::paintEvent(QPaintEvent* event) {
    NSView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (visible_.empty()) {
        const double side = inputs_.compact ? 39 : 51;
        const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        painter.setOpacity(placeholderOpacity());
        painter.drawImage(box, overlaySymbol("app.background.dotted", box.size(), Qt::white));
        return;
    }
    const auto progress = currentSweepProgress();
    // Back to front by z-index.
    std::vector<const VisibleBatch*> order;
    for (const auto& batch : visible_) {
        if (layout_.placements.contains(batch.id())) {
            order.push_back(&batch);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](const auto* left, const auto* right) {
        return layout_.placements.at(left->id()).zIndex < layout_.placements.at(right->id()).zIndex;
    });
    for (const auto* batch : order) {
        const auto& placement = layout_.placements.at(batch->id());
        const auto& metrics = placement.metrics;
        const bool active = batch->state == Layout::BatchState::active;
        const bool sweeps = active && waiting_ == batch->id() && !inputs_.reduceMotion;
        const double railWidth = std::max(gridLineWidth(metrics), 24.0);
        const double linesHeight = metrics.iconSize * static_cast<double>(metrics.lineCount) +
                                   metrics.spacing * static_cast<double>(std::max<std::int64_t>(metrics.lineCount - 1, 0));
        painter.save();
        painter.translate(placement.center.x, placement.center.y);
        painter.scale(placement.scale, placement.scale);
        painter.setOpacity(placement.opacity);
        const QRectF rail(-railWidth / 2, -metrics.height() / 2 + linesHeight + metrics.railGap, railWidth,
                          metrics.railHeight);
        QColor tint;
        if (!active) {
            tint = placement.isOverview
                       ? (inputs_.isFinished ? overlayQColor(inputs_.accentColor, 0.58) : overlayQColor(0.54, 0.70, 1.0, 0.42))
                       : overlayQColor(1, 1, 1, 0.28);
        } else {
            tint = overlayQColor(0.54, 0.70, 1.0, sweeps ? 0.28 : 0.88);
        }
        QPainterPath capsule;
        capsule.addRoundedRect(rail, metrics.railHeight / 2, metrics.railHeight / 2);
        if (active) {
            // The rail's glow.
            const double radius = sweeps ? 5 : 6;
            QPainterPath halo;
            halo.addRoundedRect(rail.adjusted(-radius, -radius / 2, radius, radius / 2), radius, radius);
            painter.fillPath(halo, overlayQColor(0.54, 0.70, 1.0, (sweeps ? 0.26 : 0.45) / 3));
        }
        QLinearGradient fill(rail.left(), 0, rail.right(), 0);
        fill.setColorAt(0, Qt::transparent);
        fill.setColorAt(0.5, tint);
        fill.setColorAt(1, Qt::transparent);
        painter.fillPath(capsule, fill);
        if (sweeps && progress) {
            const double highlightWidth = std::max(0.42 * railWidth, 36.0);
            const double shift = (*progress - 0.5) * railWidth * 0.92;
            const QRectF highlight(rail.center().x() + shift - highlightWidth / 2, rail.top(), highlightWidth,
                                   metrics.railHeight);
            QLinearGradient light(highlight.left(), 0, highlight.right(), 0);
            light.setColorAt(0, Qt::transparent);
            light.setColorAt(0.25, overlayQColor(0.73, 0.84, 1.0, 0.95));
            light.setColorAt(0.5, overlayQColor(1, 1, 1, 0.96));
            light.setColorAt(0.75, overlayQColor(0.73, 0.84, 1.0, 0.95));
            light.setColorAt(1, Qt::transparent);
            painter.setClipPath(capsule);
            painter.fillRect(highlight, light);
        }
        painter.restore();
    }
}

} // namespace Workspace
