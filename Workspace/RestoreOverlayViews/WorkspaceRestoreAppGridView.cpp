#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"

#include "Platform/AppKit/Views/CALayerPainter.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppIconView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <set>

namespace Workspace {

using namespace RestoreOverlayPainting;
namespace Motion = WorkspaceRestoreOverlayMotion;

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

// Where the placeholder symbol stands: 39 or 51 points, centred.
QRectF gridPlaceholderBox(bool compact, QSize size) {
    const double side = compact ? 39 : 51;
    return QRectF(size.width() / 2.0 - side / 2, size.height() / 2.0 - side / 2, side, side);
}

// Exactly the same inputs (sizes compared exactly, not as Qt's fuzzy comparison does).
bool gridSameInputs(const WorkspaceRestoreAppGridView::Inputs& left, const WorkspaceRestoreAppGridView::Inputs& right) {
    return left.isRunning == right.isRunning && left.isSettled == right.isSettled &&
           left.isFinished == right.isFinished && left.compact == right.compact &&
           left.reduceMotion == right.reduceMotion && left.availableSize.width() == right.availableSize.width() &&
           left.availableSize.height() == right.availableSize.height() && left.accentColor == right.accentColor &&
           left.bindings == right.bindings && left.applicationURLs == right.applicationURLs;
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
    ++inputsRead_;
    const bool same = gridSameInputs(inputs, inputs_);
    inputs_ = std::move(inputs);
    if (same && leaving_.empty() && !isMoving(CACurrentMediaTime())) {
        // Another re-read of a card whose rows did not change, with nothing on its way: an evaluation would
        // make the same layout and start no motion. The icons are still placed, as it would place them.
        placeIcons();
        updateTimers();
        update();
        return;
    }
    evaluate();
}

void WorkspaceRestoreAppGridView::evaluate() {
    const double now = CACurrentMediaTime();
    const bool firstEvaluation = !shownOnce_;
    const auto previousVisible = visible_;
    const auto previousLayout = layout_;
    const auto previousSignature = Layout::layoutSignature(visible_, overview_, inputs_.isFinished);
    // Where every cluster stands at this moment: the next spring starts there.
    std::unordered_map<Foundation::UUID, ClusterPlacement> presentedNow;
    for (const auto& batch : visible_) {
        if (auto placement = presentedPlacement(batch.id())) {
            presentedNow.emplace(batch.id(), *placement);
        }
    }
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
    if (!firstEvaluation) {
        const auto signature = Layout::layoutSignature(visible_, overview_, inputs_.isFinished);
        if (inputs_.reduceMotion) {
            layoutMotion_.jump(1);
            layoutFrom_.clear();
        } else if (signature != previousSignature) {
            // The clusters move from where they are drawn now to the new layout.
            layoutFrom_ = std::move(presentedNow);
            layoutMotion_.jump(0);
            layoutMotion_.animate(1, now, Motion::Timing::of(Motion::gridLayoutSpring));
        }
        noteMotion(previousVisible, previousLayout, now);
    }
    for (const auto& batch : visible_) {
        // The rail's tint follows the sweep over 0.26 s (at once under reduce motion or for a new rail).
        const double sweep = waiting_ == batch.id() && !inputs_.reduceMotion ? 1 : 0;
        auto [entry, inserted] = railSweep_.try_emplace(batch.id(), sweep);
        if (inserted || inputs_.reduceMotion) {
            entry->second.jump(sweep);
        } else {
            entry->second.animate(sweep, now, Motion::Timing::of(Motion::railTintChange()));
        }
    }
    placeIcons();
    updateTimers();
    update();
}

void WorkspaceRestoreAppGridView::noteMotion(const std::vector<VisibleBatch>& previousVisible,
                                             const StageLayout& previousLayout, double now) {
    std::set<Foundation::UUID> before;
    for (const auto& batch : previousVisible) {
        before.insert(batch.id());
    }
    std::set<Foundation::UUID> after;
    bool anyCompleted = false;
    for (const auto& batch : visible_) {
        after.insert(batch.id());
        anyCompleted = anyCompleted || batch.state == Layout::BatchState::completed;
    }
    if (inputs_.reduceMotion) {
        insertions_.clear();
        leaving_.clear();
        return;
    }
    for (const auto& batch : visible_) {
        if (before.contains(batch.id())) {
            continue;
        }
        // A batch coming back while it fades out enters afresh.
        std::erase_if(leaving_, [&](const LeavingBatch& leaving) { return leaving.batch.id() == batch.id(); });
        layoutFrom_.erase(batch.id());
        Motion::MotionValue entry(0);
        entry.animate(1, now,
                      Motion::Timing::of(Motion::clusterInsertion(),
                                         Motion::clusterInsertionDelayFor(
                                             batch.state == Layout::BatchState::active, anyCompleted)));
        insertions_.insert_or_assign(batch.id(), entry);
    }
    for (const auto& batch : previousVisible) {
        if (after.contains(batch.id())) {
            continue;
        }
        insertions_.erase(batch.id());
        const auto placement = previousLayout.placements.find(batch.id());
        if (placement == previousLayout.placements.end()) {
            continue;
        }
        LeavingBatch leaving{batch, placement->second, Motion::MotionValue(1)};
        leaving.fade.animate(0, now, Motion::Timing::of(Motion::clusterRemoval()));
        leaving_.push_back(std::move(leaving));
    }
}

bool WorkspaceRestoreAppGridView::isMoving(double now) const {
    if (layoutMotion_.isMoving(now)) {
        return true;
    }
    for (const auto& [id, entry] : insertions_) {
        if (entry.isMoving(now)) {
            return true;
        }
    }
    for (const auto& [id, sweep] : railSweep_) {
        if (sweep.isMoving(now)) {
            return true;
        }
    }
    return std::any_of(leaving_.begin(), leaving_.end(),
                       [now](const LeavingBatch& leaving) { return leaving.fade.isMoving(now); });
}

std::optional<WorkspaceRestoreAppGridView::ClusterPlacement>
WorkspaceRestoreAppGridView::presentedPlacement(const Foundation::UUID& batchID) const {
    const double now = CACurrentMediaTime();
    const auto target = layout_.placements.find(batchID);
    if (target == layout_.placements.end()) {
        for (const auto& leaving : leaving_) {
            if (leaving.batch.id() == batchID && leaving.fade.isMoving(now)) {
                auto placement = leaving.placement;
                placement.opacity *= std::clamp(leaving.fade.value(now), 0.0, 1.0);
                return placement;
            }
        }
        return std::nullopt;
    }
    auto placement = target->second;
    if (const auto from = layoutFrom_.find(batchID); from != layoutFrom_.end() && layoutMotion_.isMoving(now)) {
        placement = Motion::interpolatePlacement(from->second, target->second, layoutMotion_.value(now));
    }
    if (const auto entry = insertions_.find(batchID); entry != insertions_.end() && entry->second.isMoving(now)) {
        const double shown = std::clamp(entry->second.value(now), 0.0, 1.0);
        placement.center.x += Motion::clusterInsertionOffset * (1 - shown);
        placement.opacity *= shown;
    }
    return placement;
}

const Motion::MotionValue* WorkspaceRestoreAppGridView::insertionMotion(const Foundation::UUID& batchID) const {
    const auto entry = insertions_.find(batchID);
    return entry == insertions_.end() ? nullptr : &entry->second;
}

std::vector<Foundation::UUID> WorkspaceRestoreAppGridView::leavingBatchIDs() const {
    const double now = CACurrentMediaTime();
    std::vector<Foundation::UUID> ids;
    for (const auto& leaving : leaving_) {
        if (leaving.fade.isMoving(now)) {
            ids.push_back(leaving.batch.id());
        }
    }
    return ids;
}

Motion::RailLook WorkspaceRestoreAppGridView::railLook(const Foundation::UUID& batchID) const {
    const auto sweep = railSweep_.find(batchID);
    return Motion::activeRailLook(sweep == railSweep_.end() ? 0 : sweep->second.value(CACurrentMediaTime()));
}

void WorkspaceRestoreAppGridView::placeIcons() {
    placeIconsNow();
    if (holdingRepaints_) {
        holdingRepaints_ = false;
        setUpdatesEnabled(true);
    }
}

void WorkspaceRestoreAppGridView::holdRepaints() {
    // Icons that move, grow or change would each mark their part of the grid for repainting. Held from the first
    // change on, the repaints come back as one mark of the whole grid, which the callers repaint anyway (mostly all
    // of it).
    if (!holdingRepaints_ && updatesEnabled()) {
        setUpdatesEnabled(false);
        holdingRepaints_ = true;
    }
}

void WorkspaceRestoreAppGridView::placeIconsNow() {
    // Each icon placed notes this pass: a frame of a move places every icon, and the ones left unplaced go.
    const auto pass = ++placePass_;
    const auto placedBefore = [this, pass](const Foundation::UUID& id) {
        const auto found = icons_.find(id);
        return found != icons_.end() && found->second.pass == pass;
    };
    const auto progress = currentSweepProgress();
    const double now = CACurrentMediaTime();
    // Faded-out batches are forgotten.
    std::erase_if(leaving_, [now](const LeavingBatch& leaving) { return !leaving.fade.isMoving(now); });
    for (const auto& batch : visible_) {
        if (const auto placement = presentedPlacement(batch.id())) {
            placeBatchIcons(batch, *placement, placement->opacity, progress);
        }
    }
    for (const auto& leaving : leaving_) {
        if (placedBefore(leaving.batch.id())) {
            continue;
        }
        if (const auto placement = presentedPlacement(leaving.batch.id())) {
            placeBatchIcons(leaving.batch, *placement, placement->opacity, std::nullopt);
        }
    }
    for (auto it = icons_.begin(); it != icons_.end();) {
        if (it->second.pass != pass) {
            holdRepaints();
            delete it->second.view;
            it = icons_.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkspaceRestoreAppGridView::placeBatchIcons(const VisibleBatch& batch, const ClusterPlacement& placement,
                                                  double clusterOpacity, std::optional<double> progress) {
    {
        const auto& metrics = placement.metrics;
        const double scale = placement.scale;
        const double clusterWidth = gridLineWidth(metrics);
        const double clusterHeight = metrics.height();
        const auto& windows = batch.binding.windows;
        const bool sweeps = waiting_ == batch.id();
        const bool isActiveBatch = batch.state == Layout::BatchState::active;
        const auto shadow = WorkspaceRestoreAppIconShadow::forBatch(isActiveBatch);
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
            const QPointF center(placement.center.x + (localX - clusterWidth / 2) * scale,
                                 placement.center.y + (localY - clusterHeight / 2) * scale);
            auto& placed = icons_[windows[index].id];
            placed.pass = placePass_;
            auto*& view = placed.view;
            // Placed from this batch since the grid last took inputs: the view shows this window as the batch does.
            const bool shownAsBefore =
                view != nullptr && placed.inputsRead == inputsRead_ && placed.batch == batch.id();
            auto url = inputs_.applicationURLs.end();
            if (!shownAsBefore) {
                url = inputs_.applicationURLs.find(windows[index].bundleIdentifier);
            }
            const double sweepGlint =
                sweeps && !inputs_.reduceMotion ? Layout::sweepGlint(progress, position, inLine) : 0;
            const auto sameIcon = [&](const WorkspaceRestoreAppIconView::Inputs& current) {
                const bool sameURL = url == inputs_.applicationURLs.end()
                                         ? !current.applicationURL
                                         : current.applicationURL == url->second;
                return sameURL && current.window == windows[index] &&
                       current.isActiveBatch == isActiveBatch &&
                       current.reduceMotion == inputs_.reduceMotion && current.shadow == shadow;
            };
            if (shownAsBefore || (view != nullptr && sameIcon(view->inputs()))) {
                // Frame after frame of a move only these change.
                const auto& current = view->inputs();
                if (current.size != metrics.iconSize || current.sweepGlint != sweepGlint ||
                    current.clusterOpacity != clusterOpacity) {
                    holdRepaints();
                }
                view->setMotionInputs(metrics.iconSize, sweepGlint, clusterOpacity);
            } else {
                holdRepaints();
                // Every field is set below; a placed view's own inputs are the start because a default window
                // draws a fresh identifier, which on every frame of a move cost a call for random bytes per
                // icon.
                auto iconInputs = view == nullptr ? WorkspaceRestoreAppIconView::Inputs{} : view->inputs();
                iconInputs.window = windows[index];
                iconInputs.applicationURL.reset();
                if (url != inputs_.applicationURLs.end()) {
                    iconInputs.applicationURL = url->second;
                }
                iconInputs.size = metrics.iconSize;
                iconInputs.isActiveBatch = isActiveBatch;
                iconInputs.reduceMotion = inputs_.reduceMotion;
                iconInputs.sweepGlint = sweepGlint;
                iconInputs.shadow = shadow;
                iconInputs.clusterOpacity = clusterOpacity;
                if (view == nullptr) {
                    view = new WorkspaceRestoreAppIconView(iconInputs, this);
                } else {
                    view->setInputs(iconInputs);
                }
            }
            placed.inputsRead = inputsRead_;
            placed.batch = batch.id();
            const double side = metrics.iconSize * gridIconViewMargin * scale;
            // Placing a placed view where it stands, or showing a shown one, would come to nothing.
            const auto frame = QRectF(center.x() - side / 2, center.y() - side / 2, side, side).toRect();
            if (frame != view->geometry() || !view->testAttribute(Qt::WA_WState_Created) ||
                !view->testAttribute(Qt::WA_Moved) || !view->testAttribute(Qt::WA_Resized)) {
                holdRepaints();
                view->setGeometry(frame);
            }
            if (!view->testAttribute(Qt::WA_WState_ExplicitShowHide) || view->isHidden()) {
                holdRepaints();
                view->show();
            }
        }
    }
}

void WorkspaceRestoreAppGridView::updateTimers() {
    const bool placeholderPulses = visible_.empty() && inputs_.isRunning && !inputs_.reduceMotion;
    if (!isSweeping() && !placeholderPulses && !isMoving(CACurrentMediaTime())) {
        frameLink_.reset();
        return;
    }
    if (frameLink_) {
        return;
    }
    frameLink_ = displayLink([this](CADisplayLink&) {
        const double now = CACurrentMediaTime();
        if (isMoving(now) || !leaving_.empty()) {
            // Clusters are on their way: every icon follows its cluster.
            placeIcons();
        } else if (isSweeping()) {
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
                    const auto& current = views[index]->inputs();
                    views[index]->setMotionInputs(
                        current.size,
                        Layout::sweepGlint(progress, static_cast<std::int64_t>(index) % perLine, inLine),
                        current.clusterOpacity);
                }
            }
        }
        update(frameRect());
        if (!isSweeping() && !(visible_.empty() && inputs_.isRunning && !inputs_.reduceMotion) && !isMoving(now)) {
            // Nothing needs frames any more. Not from inside the link's own call: the link goes on the next turn.
            QPointer<WorkspaceRestoreAppGridView> self(this);
            Concurrency::spawn(Concurrency::MainActor::shared(), [self]() -> Concurrency::Task<void> {
                if (self) {
                    self->updateTimers();
                }
                co_return;
            });
        }
    });
    frameLink_->addToRunLoop();
}

QRect WorkspaceRestoreAppGridView::frameRect() const {
    const double now = CACurrentMediaTime();
    if (visible_.empty()) {
        return gridPlaceholderBox(inputs_.compact, size()).toAlignedRect();
    }
    if (isMoving(now) || !leaving_.empty() || !waiting_) {
        return rect();
    }
    const auto placement = presentedPlacement(*waiting_);
    if (!placement) {
        return rect();
    }
    const auto& metrics = placement->metrics;
    const double width = std::max(gridLineWidth(metrics), 24.0) * placement->scale;
    const double height = metrics.height() * placement->scale;
    // The rail's glow and the icons' glow and badges reach beyond the cluster.
    const double margin = metrics.iconSize * placement->scale * (gridIconViewMargin - 1) / 2 + 8;
    return QRectF(placement->center.x - width / 2 - margin, placement->center.y - height / 2 - margin,
                  width + 2 * margin, height + 2 * margin)
               .toAlignedRect() &
           rect();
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
                views.push_back(found->second.view);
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
        const QRectF box = gridPlaceholderBox(inputs_.compact, size());
        painter.setOpacity(placeholderOpacity());
        painter.drawImage(box, SwiftUI::symbolImage("app.background.dotted", box.width(),
                                                    SwiftUI::FontWeight::light, Qt::white));
        return;
    }
    const auto progress = currentSweepProgress();
    // Back to front by z-index; fading-out clusters under the rest.
    std::vector<std::pair<const VisibleBatch*, ClusterPlacement>> order;
    for (const auto& leaving : leaving_) {
        if (auto placement = presentedPlacement(leaving.batch.id()); placement && !layout_.placements.contains(leaving.batch.id())) {
            placement->zIndex = -1;
            order.emplace_back(&leaving.batch, *placement);
        }
    }
    for (const auto& batch : visible_) {
        if (auto placement = presentedPlacement(batch.id())) {
            order.emplace_back(&batch, *placement);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& left, const auto& right) { return left.second.zIndex < right.second.zIndex; });
    for (const auto& [batch, placement] : order) {
        const auto& metrics = placement.metrics;
        const bool visible = layout_.placements.contains(batch->id());
        const bool active = batch->state == Layout::BatchState::active;
        const bool sweeps = visible && active && waiting_ == batch->id() && !inputs_.reduceMotion;
        const auto look = railLook(batch->id());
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
            tint = overlayQColor(0.54, 0.70, 1.0, look.tintOpacity);
        }
        QPainterPath capsule;
        capsule.addRoundedRect(rail, metrics.railHeight / 2, metrics.railHeight / 2);
        QLinearGradient fill(rail.left(), 0, rail.right(), 0);
        fill.setColorAt(0, Qt::transparent);
        fill.setColorAt(0.5, tint);
        fill.setColorAt(1, Qt::transparent);
        if (active && look.glowOpacity > 0) {
            // The rail's glow: its shadow without offset, blurred over the glow's radius, cast by the rail's own
            // gradient (brightest in the middle, nothing at the ends).
            const double ratio = CALayerPainterPixelRatio(painter);
            QImage caster(QSize(static_cast<int>(std::ceil(rail.width() * ratio)),
                                static_cast<int>(std::ceil(rail.height() * ratio))),
                          QImage::Format_ARGB32_Premultiplied);
            caster.fill(Qt::transparent);
            caster.setDevicePixelRatio(ratio);
            {
                QPainter casting(&caster);
                casting.setRenderHint(QPainter::Antialiasing);
                casting.translate(-rail.topLeft());
                casting.fillPath(capsule, fill);
            }
            CALayerShadow shadow;
            shadow.color = overlayQColor(0.54, 0.70, 1.0, look.glowOpacity);
            shadow.radius = look.glowRadius;
            CALayerDrawShadowPicture(painter, shadow, rail, CALayerMakeShadowPicture(shadow, rail.size(), ratio, &caster));
        }
        painter.fillPath(capsule, fill);
        if (active && look.highlightOpacity > 0) {
            // With no progress (the sweep just stopped) the highlight rests at the rail's leading end as it fades.
            const double at = sweeps && progress ? *progress : 0;
            const double highlightWidth = std::max(0.42 * railWidth, 36.0);
            const double shift = (at - 0.5) * railWidth * 0.92;
            const QRectF highlight(rail.center().x() + shift - highlightWidth / 2, rail.top(), highlightWidth,
                                   metrics.railHeight);
            QLinearGradient light(highlight.left(), 0, highlight.right(), 0);
            light.setColorAt(0, Qt::transparent);
            light.setColorAt(0.25, overlayQColor(0.73, 0.84, 1.0, 0.95));
            light.setColorAt(0.5, overlayQColor(1, 1, 1, 0.96));
            light.setColorAt(0.75, overlayQColor(0.73, 0.84, 1.0, 0.95));
            light.setColorAt(1, Qt::transparent);
            painter.setClipPath(capsule);
            painter.setOpacity(placement.opacity * look.highlightOpacity);
            painter.fillRect(highlight, light);
        }
        painter.restore();
    }
}

} // namespace Workspace
