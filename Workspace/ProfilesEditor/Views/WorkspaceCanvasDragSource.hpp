#pragma once

#include "Workspace/ProfilesEditor/WorkspaceCanvasDragController.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCanvasDragSupport.hpp"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace Workspace {

// Zones of the canvas: a widget marked with a frame ID reports its rectangle, in the canvas's coordinate space,
// whenever the canvas collects the frames. A widget that goes leaves the frames with it.
void setWorkspaceCanvasFrameID(QWidget* widget, const std::optional<WorkspaceCanvasFrameID>& frameID);
std::optional<WorkspaceCanvasFrameID> workspaceCanvasFrameID(const QWidget* widget);
// Names `canvas` as the coordinate space `name`.
void setWorkspaceCanvasCoordinateSpace(QWidget* canvas, const std::string& name);
// The ancestor (or the widget itself) that is the coordinate space `name`; null when none.
QWidget* workspaceCanvasCoordinateSpace(QWidget* widget, const std::string& name);
// The frames of every visible marked widget under `canvas`, in its coordinates.
WorkspaceCanvasFrames collectWorkspaceCanvasFrames(QWidget* canvas);

// Makes a layout tile draggable: a left-button drag of at least 3 points reports its moves and its end through
// the context (in the context's coordinate space), and the tile is hidden while the context drags its layout.
// A drag that has started swallows the release, so the tile's click does not fire. The tile is also marked as
// the layout's zone. Lives as long as the tile.
class WorkspaceCanvasDragSource final : public QObject {
public:
    static constexpr double minimumDistance = 3;

    WorkspaceCanvasDragSource(QWidget* tile, Foundation::UUID bindingID, bool onDesktop, WorkspaceCanvasDragContext context);

    // The source installed on a tile, or null.
    static WorkspaceCanvasDragSource* of(QWidget* tile);

    void setContext(WorkspaceCanvasDragContext context);
    bool isDragging() const { return isDragging_; }
    // The source is hidden (opacity 0) while the canvas draws the preview of its layout.
    bool isHiddenForDrag() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<WorkspaceCanvasDragValue> valueAt(QPointF tilePosition) const;
    void endDrag(const std::optional<WorkspaceCanvasDragValue>& value);
    void applyVisibility();

    QPointer<QWidget> tile_;
    Foundation::UUID bindingID_;
    bool onDesktop_;
    WorkspaceCanvasDragContext context_;
    std::optional<QPointF> pressPosition_;
    std::optional<QPointF> startLocation_;
    bool isDragging_ = false;
};

} // namespace Workspace
