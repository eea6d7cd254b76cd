#pragma once

#include "Workspace/Stage/WorkspaceStageRailLayout.hpp"

#include <QScrollArea>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

namespace Workspace {

// A scroll area without indicators that fades its content out at an end only where content is hidden beyond it,
// as strongly as the hidden amount warrants. Scrolling changes no state unless the fade values change.
class WorkspaceStageFadeScrollView final : public QScrollArea {
public:
    WorkspaceStageFadeScrollView(Qt::Orientation axis, double fadeLength, QWidget* content,
                                 std::function<void(const WorkspaceStageScrollEdgeFade&)> onEdgeFadeChange = {},
                                 QWidget* parent = nullptr);

    const WorkspaceStageScrollEdgeFade& edgeFade() const { return edgeFade_; }
    Qt::Orientation axis() const { return axis_; }
    void setFadeLength(double fadeLength);
    void recomputeEdgeFade();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void applyMask();

    Qt::Orientation axis_;
    double fadeLength_;
    std::function<void(const WorkspaceStageScrollEdgeFade&)> onEdgeFadeChange_;
    WorkspaceStageScrollEdgeFade edgeFade_;
    QGraphicsOpacityEffect* mask_ = nullptr;
};

} // namespace Workspace
