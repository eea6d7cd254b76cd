/*
 * Shows window groups as tiles on a canvas below a two-part mode switch, and passes clicks,
 * pointer moves and Escape to a shared interaction model. The model holds mode, selection and
 * hover; the widgets change it there and read it back to redraw. A model change or a resize runs
 * relayout(), which rebuilds the geometry, starts motions from what is on screen and reports the
 * hit targets to the model. While something moves, the ticker requests repaints and paintEvent()
 * samples the motions at the current time.
 */
#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

using Model = WorkspaceWindowPreviewInteractionViewModel;

WorkspaceWindowPreviewCanvas::WorkspaceWindowPreviewCanvas(std::shared_ptr<Model> model, bool showTemplate,
                                                           QWidget* parent)
    : QWidget(parent), model_(std::move(model)), showTemplate_(showTemplate),
      ticker_([this](double now) { return anyMotion(now); }, [this] { update(); }) {
    // Without tracking, Qt delivers move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setMinimumSize(1, 1);
    SFSymbols::refreshOnChange(this, [this] {
        // What the drawing depends on; each change lays out and draws again.
        (void)model_->mode();
        (void)model_->groups();
        (void)model_->spatialLayout();
        (void)model_->overviewLayout();
        (void)model_->selectedWindowID();
        (void)model_->hoveredWindowID();
        relayout();
    });
}

// The model is shared and can outlive the canvas, so the reader installed by showEvent() is taken
// back here.
WorkspaceWindowPreviewCanvas::~WorkspaceWindowPreviewCanvas() { model_->setCanvasPointerReader({}); }

// Colours do not affect the geometry, so a repaint is enough and running motions carry on.
void WorkspaceWindowPreviewCanvas::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (scheme != colorScheme_) {
        colorScheme_ = scheme;
        update();
    }
}

// Looks up the template names once per set of groups, so that painting reads a map. A window
// without a template gets an empty entry. The work is skipped while the groups equal those named
// last.
void WorkspaceWindowPreviewCanvas::refreshTemplateNames() {
    if (!showTemplate_ || namedGroups_ == model_->groups()) {
        return;
    }
    namedGroups_ = model_->groups();
    templateNames_.clear();
    for (const auto& group : namedGroups_) {
        for (const auto& window : group.windows) {
            // A window listed in two groups is looked up once.
            if (!templateNames_.contains(window.uuid)) {
                auto applied = window.appTemplate();
                templateNames_.emplace(window.uuid,
                                       applied ? std::optional<std::string>(applied->templateName) : std::nullopt);
            }
        }
    }
}

// Brings geometry, names, motions and targets in line with the model. The order matters: the
// comparison needs the old shown_, and the motions need the new geometry_.
void WorkspaceWindowPreviewCanvas::relayout() {
    const auto origin = mapTo(window(), QPoint(0, 0));
    geometry_ = WorkspaceWindowPreviewCanvasGeometry::make(*model_, CGSizeMake(width(), height()), devicePixelRatioF(),
                                                           CGPointMake(origin.x(), origin.y()));
    refreshTemplateNames();
    // Only a change of mode, selection or hover moves the tiles; other changes place them.
    const bool hadShown = shown_.has_value();
    const auto mode = model_->mode();
    const auto& selected = model_->selectedWindowID();
    const auto& hovered = model_->hoveredWindowID();
    // hadShown comes first because shown_ is empty on the first layout. Going from 400 to 500 wide
    // gives false, so tiles are placed at once; a click at the same size gives true and lets them
    // move.
    const bool samePlaces = hadShown && shown_->size == size() && shown_->groups == model_->groups();
    const bool animated =
        samePlaces && (shown_->mode != mode || shown_->selected != selected || shown_->hovered != hovered);
    if (!samePlaces) {
        shown_ = Shown{mode, selected, hovered, model_->groups(), size()};
    } else {
        // Groups and size are known to be equal here, so the group list need not be copied again.
        shown_->mode = mode;
        shown_->selected = selected;
        shown_->hovered = hovered;
    }
    moveTiles(animated);
    // Takes hadShown rather than animated: selection and hover looks still fade when a resize or
    // new groups place the tiles directly.
    updateEmphasis(hadShown);
    // Comes after both motion maps are replaced, so that anyMotion() judges the new ones.
    ticker_.update();
    auto targets = geometry_.targets();
    if (targets != reportedTargets_) {
        // Stored before the call, so if setTargets() leads back into relayout(), the same targets
        // are not reported twice.
        reportedTargets_ = targets;
        model_->setTargets(targets);
    }
    update();
}

// Gives every tile of the new geometry a motion towards its frame. The new map is built aside
// because shownTileFrame() still reads the old one; swapping it in at the end also drops groups
// that are gone. With animated false, a running move is dropped.
void WorkspaceWindowPreviewCanvas::moveTiles(bool animated) {
    const double now = CACurrentMediaTime();
    std::unordered_map<Foundation::UUID, TileMotion> motions;
    for (const auto& tile : geometry_.tiles) {
        TileMotion motion;
        motion.to = tile.frame;
        if (animated) {
            // From where it is drawn now, also part-way through an earlier move.
            if (auto from = shownTileFrame(tile.group.id); from && !CGRectEqualToRect(*from, tile.frame)) {
                motion.from = *from;
                // Progress is the fraction of the path covered, not a position, so it restarts at
                // 0 for every move. A tile caught at x 40 on its way from 0 to 100 and sent back
                // starts with from 40, to 0 and progress 0.
                motion.progress.jump(0);
                motion.progress.animate(1, now, SwiftUI::Timing::of(tileSpring));
            }
        }
        motions.insert_or_assign(tile.group.id, std::move(motion));
    }
    tileMotions_ = std::move(motions);
}

// Turns the model's selection and hover into targets of 1 or 0 per window. A window not seen
// before starts at its target without a fade; windows no longer in a group fall out with the old
// map.
void WorkspaceWindowPreviewCanvas::updateEmphasis(bool animated) {
    const double now = CACurrentMediaTime();
    const auto timing = animated ? std::optional(SwiftUI::Timing::of(tileSpring)) : std::nullopt;
    std::unordered_map<Foundation::UUID, EmphasisMotion> motions;
    for (const auto& group : model_->groups()) {
        for (const auto& window : group.windows) {
            const double selected = model_->selectedWindowID() == window.uuid ? 1 : 0;
            const double hovered = model_->hoveredWindowID() == window.uuid ? 1 : 0;
            EmphasisMotion motion{SwiftUI::MotionValue(selected), SwiftUI::MotionValue(hovered)};
            if (auto previous = emphasisMotions_.find(window.uuid); previous != emphasisMotions_.end()) {
                // Continues the existing motion instead of starting a new one, so a hover look
                // that has reached 0.6 fades from there when the pointer leaves.
                motion = previous->second;
                motion.selected.animate(selected, now, timing);
                motion.hovered.animate(hovered, now, timing);
            }
            motions.insert_or_assign(window.uuid, motion);
        }
    }
    emphasisMotions_ = std::move(motions);
}

bool WorkspaceWindowPreviewCanvas::anyMotion(double now) const {
    return std::ranges::any_of(tileMotions_, [now](const auto& entry) { return entry.second.progress.isMoving(now); }) ||
           std::ranges::any_of(emphasisMotions_, [now](const auto& entry) {
               return entry.second.selected.isMoving(now) || entry.second.hovered.isMoving(now);
           });
}

std::optional<CGRect> WorkspaceWindowPreviewCanvas::shownTileFrame(const Foundation::UUID& groupID) const {
    auto found = tileMotions_.find(groupID);
    if (found == tileMotions_.end()) {
        return std::nullopt;
    }
    const auto& motion = found->second;
    const double p = motion.progress.value(CACurrentMediaTime());
    // A spring can run past 1; the tile then stays on its end frame instead of overshooting. This
    // also keeps from out of use once a move is over.
    if (p >= 1) {
        return motion.to;
    }
    const auto mix = [p](double from, double to) { return from + (to - from) * p; };
    return CGRectMake(mix(motion.from.origin.x, motion.to.origin.x), mix(motion.from.origin.y, motion.to.origin.y),
                      mix(motion.from.size.width, motion.to.size.width),
                      mix(motion.from.size.height, motion.to.size.height));
}

WorkspacePreviewEmphasis WorkspaceWindowPreviewCanvas::shownEmphasis(const Foundation::UUID& windowID) const {
    auto found = emphasisMotions_.find(windowID);
    if (found == emphasisMotions_.end()) {
        return {};
    }
    const double now = CACurrentMediaTime();
    // The spring may swing beyond its target, while the painter expects a share between 0 and 1.
    return {std::clamp(found->second.selected.value(now), 0.0, 1.0),
            std::clamp(found->second.hovered.value(now), 0.0, 1.0)};
}

void WorkspaceWindowPreviewCanvas::paintEvent(QPaintEvent*) {
    const auto colors = WorkspacePreviewColors::of(colorScheme_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    QPainterPath outline;
    outline.addRoundedRect(whole, 10, 10);
    painter.setClipPath(outline);
    painter.fillRect(whole, colors.canvas);

    // Saved so that the narrower clip for the tiles can be undone before the border is drawn.
    painter.save();
    const auto& bounds = geometry_.bounds;
    painter.setClipRect(QRectF(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height),
                        Qt::IntersectClip);
    // Higher stacking values draw later; equal ones keep the group order.
    std::vector<const WorkspaceWindowPreviewCanvasGeometry::Tile*> order;
    for (const auto& tile : geometry_.tiles) {
        order.push_back(&tile);
    }
    // With zIndex 2, 0, 2 for A, B, C the drawing order is B, A, C. A plain sort could swap A and
    // C between paints.
    std::ranges::stable_sort(order, {}, [](const auto* tile) { return tile->zIndex; });
    // Refilled on every paint because the values change with time; the context holds a pointer to
    // this map, so it must stay unchanged until the tiles are drawn.
    emphasis_.clear();
    for (const auto& [windowID, motion] : emphasisMotions_) {
        emphasis_.emplace(windowID, shownEmphasis(windowID));
    }
    const WorkspacePreviewTileContext context{colorScheme_,   model_->selectedWindowID(), model_->hoveredWindowID(),
                                              showTemplate_, &templateNames_,             &emphasis_};
    for (const auto* tile : order) {
        const CGRect shown = shownTileFrame(tile->group.id).value_or(tile->frame);
        const QRectF frame(shown.origin.x, shown.origin.y, shown.size.width, shown.size.height);
        // A group of one is drawn as a plain window; any other count goes to the group painter.
        if (tile->group.windows.size() == 1) {
            paintWorkspaceSpatialWindowTile(painter, frame, tile->group.windows.front(), context);
        } else {
            paintWorkspaceSpatialWindowGroupTile(painter, frame, tile->group.windows, context);
        }
    }
    painter.restore();

    painter.setClipping(false);
    painter.setPen(QPen(colors.canvasBorder, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so an inset of 0.5 keeps the whole line inside the
    // widget. Radius 9.5 plus half the pen matches the outline's 10.
    painter.drawRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}

void WorkspaceWindowPreviewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Selects the window under a left press. A press that hits none leaves the selection alone, and
// other buttons go to the base class, which lets the parent have them.
void WorkspaceWindowPreviewCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const auto point = event->position();
    if (auto found = model_->windowID(CGPointMake(point.x(), point.y()), false)) {
        model_->select(found);
    }
}

void WorkspaceWindowPreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    const auto point = event->position();
    model_->setCanvasHoverLocation(CGPointMake(point.x(), point.y()));
}

void WorkspaceWindowPreviewCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    model_->setCanvasHoverLocation(std::nullopt);
}

void WorkspaceWindowPreviewCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The model keeps this function, so it holds a QPointer, which turns null once the canvas is
    // destroyed. The result is in canvas coordinates, or empty when the pointer is not over a
    // visible part.
    model_->setCanvasPointerReader([canvas = QPointer<WorkspaceWindowPreviewCanvas>(this)]() -> std::optional<CGPoint> {
        if (!canvas || !canvas->isVisible()) {
            return std::nullopt;
        }
        // The Mac's pointer, as the window the canvas is shown in sees it.
        const auto window = WidgetWindowContent::windowOfWidget(canvas);
        if (!window || !window->isVisible()) {
            return std::nullopt;
        }
        const CGPoint inContent = window->contentPointForScreenPoint(NSEvent::mouseLocation());
        const QPointF point = canvas->mapFrom(canvas->window(), QPointF(inContent.x, inContent.y));
        // The visible region leaves out parts cut off by parent widgets, which a test against
        // rect() would count as hit.
        if (!canvas->visibleRegion().contains(point.toPoint())) {
            return std::nullopt;
        }
        return CGPointMake(point.x(), point.y());
    });
    // Forgetting the last report makes relayout() send the targets again even if they did not
    // change while hidden.
    reportedTargets_.clear();
    relayout();
}

// Withdraws the reader before clearing the hover, so a hidden canvas leaves neither a pointer
// source nor a hovered window behind.
void WorkspaceWindowPreviewCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->setCanvasPointerReader({});
    model_->clearHover();
    reportedTargets_.clear();
}

WorkspaceProfileWindowsPreview::WorkspaceProfileWindowsPreview(std::shared_ptr<Model> model,
                                                               std::vector<AXWindowSnapshot> windows,
                                                               bool showTemplate, bool isLive, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), windows_(std::move(windows)), isLive_(isLive) {
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* switchRow = new QHBoxLayout();
    switchRow->setContentsMargins(0, 0, 0, switchSpacing);
    auto* segments = new QWidget(this);
    segments->setFixedWidth(switchWidth);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    const auto makeSegment = [&](const char* title) {
        auto* segment = new QPushButton(QString::fromStdString(WorkspaceResourceBundle::localizedString(title)), segments);
        segment->setCheckable(true);
        // Keeps keyboard focus on the preview when a segment is clicked, so Escape still reaches
        // keyPressEvent().
        segment->setFocusPolicy(Qt::NoFocus);
        segmentRow->addWidget(segment);
        group->addButton(segment);
        return segment;
    };
    layoutSegment_ = makeSegment("Layout");
    overviewSegment_ = makeSegment("Overview");
    switchRow->addStretch();
    switchRow->addWidget(segments);
    switchRow->addStretch();
    column->addLayout(switchRow);

    canvas_ = new WorkspaceWindowPreviewCanvas(model_, showTemplate, this);
    column->addWidget(canvas_, 1);

    // The click has already checked the button; showModelMode() then sets the switch to what the
    // model really did.
    QObject::connect(layoutSegment_, &QPushButton::clicked, this, [this] {
        model_->reset();
        showModelMode();
    });
    QObject::connect(overviewSegment_, &QPushButton::clicked, this, [this] {
        model_->enterOverview();
        // Without windows the model stays in layout mode, and so does the switch.
        showModelMode();
    });
    SFSymbols::refreshOnChange(this, [this] { showModelMode(); });
    model_->update(windows_);
}

// In an exclusive group Qt ignores unchecking the checked button. The call that passes true does
// the work: checking one segment unchecks the other, whichever call comes first.
void WorkspaceProfileWindowsPreview::showModelMode() {
    const bool overview = model_->mode() == Model::Mode::overview;
    overviewSegment_->setChecked(overview);
    layoutSegment_->setChecked(!overview);
}

void WorkspaceProfileWindowsPreview::setWindows(std::vector<AXWindowSnapshot> windows) {
    windows_ = std::move(windows);
    model_->update(windows_);
}

void WorkspaceProfileWindowsPreview::setColorScheme(SwiftUI::ColorScheme scheme) { canvas_->setColorScheme(scheme); }

// Sends the kept windows again, so the shared model has this preview's list whenever it appears.
void WorkspaceProfileWindowsPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->update(windows_);
}

// Escape does the same as the Layout segment and is consumed here; other keys go on to the base
// class.
void WorkspaceProfileWindowsPreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        model_->reset();
        showModelMode();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Workspace
