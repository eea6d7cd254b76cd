#include "Workspace/ProfilesEditor/Views/WorkspaceCanvasDragSource.hpp"

#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>

#include <cmath>

namespace Workspace {

namespace {

constexpr const char* canvasFrameKindProperty = "workspaceCanvasFrameKind";
constexpr const char* canvasFrameValueProperty = "workspaceCanvasFrameValue";
constexpr const char* canvasCoordinateSpaceProperty = "workspaceCanvasCoordinateSpace";

} // namespace

void setWorkspaceCanvasFrameID(QWidget* widget, const std::optional<WorkspaceCanvasFrameID>& frameID) {
    if (!frameID) {
        widget->setProperty(canvasFrameKindProperty, QVariant());
        widget->setProperty(canvasFrameValueProperty, QVariant());
        return;
    }
    widget->setProperty(canvasFrameKindProperty, static_cast<int>(frameID->kind));
    const std::string value = frameID->kind == WorkspaceCanvasFrameID::Kind::display ? frameID->displayIdentifier
                                                                                      : frameID->id.uuidString();
    widget->setProperty(canvasFrameValueProperty, QString::fromStdString(value));
}

std::optional<WorkspaceCanvasFrameID> workspaceCanvasFrameID(const QWidget* widget) {
    const QVariant kind = widget->property(canvasFrameKindProperty);
    if (!kind.isValid()) {
        return std::nullopt;
    }
    const std::string value = widget->property(canvasFrameValueProperty).toString().toStdString();
    switch (static_cast<WorkspaceCanvasFrameID::Kind>(kind.toInt())) {
    case WorkspaceCanvasFrameID::Kind::display:
        return WorkspaceCanvasFrameID::display(value);
    case WorkspaceCanvasFrameID::Kind::pool:
        return WorkspaceCanvasFrameID::pool();
    case WorkspaceCanvasFrameID::Kind::layout:
        if (auto uuid = Foundation::UUID::fromString(value)) {
            return WorkspaceCanvasFrameID::layout(*uuid);
        }
        return std::nullopt;
    case WorkspaceCanvasFrameID::Kind::desktop:
        if (auto uuid = Foundation::UUID::fromString(value)) {
            return WorkspaceCanvasFrameID::desktop(*uuid);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void setWorkspaceCanvasCoordinateSpace(QWidget* canvas, const std::string& name) {
    canvas->setProperty(canvasCoordinateSpaceProperty, QString::fromStdString(name));
}

QWidget* workspaceCanvasCoordinateSpace(QWidget* widget, const std::string& name) {
    const QString wanted = QString::fromStdString(name);
    for (QWidget* current = widget; current; current = current->parentWidget()) {
        if (current->property(canvasCoordinateSpaceProperty).toString() == wanted) {
            return current;
        }
    }
    return nullptr;
}

WorkspaceCanvasFrames collectWorkspaceCanvasFrames(QWidget* canvas) {
    WorkspaceCanvasFrames frames;
    for (QWidget* widget : canvas->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(canvas)) {
            continue;
        }
        if (auto frameID = workspaceCanvasFrameID(widget)) {
            const QPoint origin = widget->mapTo(canvas, QPoint(0, 0));
            frames[*frameID] = CGRectMake(origin.x(), origin.y(), widget->width(), widget->height());
        }
    }
    return frames;
}

WorkspaceCanvasDragSource::WorkspaceCanvasDragSource(QWidget* tile, Foundation::UUID bindingID, bool onDesktop,
                                                     WorkspaceCanvasDragContext context)
    : QObject(tile), tile_(tile), bindingID_(bindingID), onDesktop_(onDesktop), context_(std::move(context)) {
    // Clicks and drags reach the tile even when it has no action of its own.
    if (auto* layoutTile = dynamic_cast<WorkspaceLayoutFileView*>(tile)) {
        layoutTile->setTakesPointer(true);
    } else {
        tile->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    tile->installEventFilter(this);
    setWorkspaceCanvasFrameID(tile, WorkspaceCanvasFrameID::layout(bindingID));
    applyVisibility();
}

WorkspaceCanvasDragSource* WorkspaceCanvasDragSource::of(QWidget* tile) {
    for (QObject* child : tile->children()) {
        if (auto* source = dynamic_cast<WorkspaceCanvasDragSource*>(child)) {
            return source;
        }
    }
    return nullptr;
}

void WorkspaceCanvasDragSource::setContext(WorkspaceCanvasDragContext context) {
    context_ = std::move(context);
    applyVisibility();
}

bool WorkspaceCanvasDragSource::isHiddenForDrag() const { return context_.bindingID == bindingID_; }

void WorkspaceCanvasDragSource::applyVisibility() {
    if (!tile_) {
        return;
    }
    // Opacity, not hiding: the tile keeps its place and its frame while the preview stands in for it.
    if (auto* layoutTile = dynamic_cast<WorkspaceLayoutFileView*>(tile_.data())) {
        layoutTile->setHiddenForDrag(isHiddenForDrag());
    } else if (isHiddenForDrag()) {
        auto* effect = new QGraphicsOpacityEffect(tile_);
        effect->setOpacity(0);
        tile_->setGraphicsEffect(effect);
    } else if (tile_->graphicsEffect()) {
        tile_->setGraphicsEffect(nullptr);
    }
}

std::optional<WorkspaceCanvasDragValue> WorkspaceCanvasDragSource::valueAt(QPointF tilePosition) const {
    QWidget* space = workspaceCanvasCoordinateSpace(tile_, context_.coordinateSpace);
    if (!space || !tile_ || !startLocation_) {
        return std::nullopt;
    }
    const QPointF location = tile_->mapTo(space, tilePosition);
    return WorkspaceCanvasDragValue{CGPointMake(location.x(), location.y()),
                                    CGSizeMake(location.x() - startLocation_->x(), location.y() - startLocation_->y())};
}

void WorkspaceCanvasDragSource::endDrag(const std::optional<WorkspaceCanvasDragValue>& value) {
    isDragging_ = false;
    pressPosition_.reset();
    startLocation_.reset();
    // The gesture's end with its value, then the end of the dragging state; the second finds nothing to do.
    auto ended = context_.ended;
    if (ended) {
        if (value) {
            ended(value);
        }
        ended(std::nullopt);
    }
}

bool WorkspaceCanvasDragSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tile_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressPosition_ = mouse->position();
            QWidget* space = workspaceCanvasCoordinateSpace(tile_, context_.coordinateSpace);
            startLocation_ = space ? std::optional<QPointF>(tile_->mapTo(space, mouse->position())) : std::nullopt;
            // The tile takes the press (it is marked draggable), so the drag's moves come to it.
            return false;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressPosition_ || !(mouse->buttons() & Qt::LeftButton)) {
            return false;
        }
        const QPointF delta = mouse->position() - *pressPosition_;
        if (!isDragging_ && std::hypot(delta.x(), delta.y()) < minimumDistance) {
            return true;
        }
        isDragging_ = true;
        if (auto value = valueAt(mouse->position()); value && context_.changed) {
            auto changed = context_.changed;
            changed(bindingID_, onDesktop_, *value);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        if (isDragging_) {
            endDrag(valueAt(mouse->position()));
            return true;
        }
        pressPosition_.reset();
        startLocation_.reset();
        return false;
    }
    case QEvent::Hide:
    case QEvent::UngrabMouse:
        if (isDragging_) {
            endDrag(std::nullopt);
        }
        return false;
    default:
        return false;
    }
}

} // namespace Workspace
