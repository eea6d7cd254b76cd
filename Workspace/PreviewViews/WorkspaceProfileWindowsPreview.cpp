#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"

#include "Workspace/PreviewViews/WorkspacePreviewTilePainter.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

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
    : QWidget(parent), model_(std::move(model)), showTemplate_(showTemplate) {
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

WorkspaceWindowPreviewCanvas::~WorkspaceWindowPreviewCanvas() { model_->setCanvasPointerReader({}); }

void WorkspaceWindowPreviewCanvas::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (scheme != colorScheme_) {
        colorScheme_ = scheme;
        update();
    }
}

void WorkspaceWindowPreviewCanvas::refreshTemplateNames() {
    if (!showTemplate_ || namedGroups_ == model_->groups()) {
        return;
    }
    namedGroups_ = model_->groups();
    templateNames_.clear();
    for (const auto& group : namedGroups_) {
        for (const auto& window : group.windows) {
            if (!templateNames_.contains(window.uuid)) {
                auto applied = window.appTemplate();
                templateNames_.emplace(window.uuid,
                                       applied ? std::optional<std::string>(applied->templateName) : std::nullopt);
            }
        }
    }
}

void WorkspaceWindowPreviewCanvas::relayout() {
    const auto origin = mapTo(window(), QPoint(0, 0));
    geometry_ = WorkspaceWindowPreviewCanvasGeometry::make(*model_, CGSizeMake(width(), height()), devicePixelRatioF(),
                                                           CGPointMake(origin.x(), origin.y()));
    refreshTemplateNames();
    auto targets = geometry_.targets();
    if (targets != reportedTargets_) {
        reportedTargets_ = targets;
        model_->setTargets(targets);
    }
    update();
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

    painter.save();
    const auto& bounds = geometry_.bounds;
    painter.setClipRect(QRectF(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height),
                        Qt::IntersectClip);
    // Higher stacking values draw later; equal ones keep the group order.
    std::vector<const WorkspaceWindowPreviewCanvasGeometry::Tile*> order;
    for (const auto& tile : geometry_.tiles) {
        order.push_back(&tile);
    }
    std::ranges::stable_sort(order, {}, [](const auto* tile) { return tile->zIndex; });
    const WorkspacePreviewTileContext context{colorScheme_, model_->selectedWindowID(), model_->hoveredWindowID(),
                                              showTemplate_, &templateNames_};
    for (const auto* tile : order) {
        const QRectF frame(tile->frame.origin.x, tile->frame.origin.y, tile->frame.size.width, tile->frame.size.height);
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
    painter.drawRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}

void WorkspaceWindowPreviewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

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
        if (!canvas->visibleRegion().contains(point.toPoint())) {
            return std::nullopt;
        }
        return CGPointMake(point.x(), point.y());
    });
    reportedTargets_.clear();
    relayout();
}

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

void WorkspaceProfileWindowsPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->update(windows_);
}

void WorkspaceProfileWindowsPreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        model_->reset();
        showModelMode();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Workspace
