#include "Workspace/StageRail/WorkspaceStageFadeScrollView.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QScrollBar>

namespace Workspace {

WorkspaceStageFadeScrollView::WorkspaceStageFadeScrollView(
    Qt::Orientation axis, double fadeLength, QWidget* content,
    std::function<void(const WorkspaceStageScrollEdgeFade&)> onEdgeFadeChange, QWidget* parent)
    : QScrollArea(parent), axis_(axis), fadeLength_(fadeLength), onEdgeFadeChange_(std::move(onEdgeFadeChange)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setWidgetResizable(false);
    setWidget(content);
    content->installEventFilter(this);
    mask_ = new QGraphicsOpacityEffect(this);
    mask_->setOpacity(1);
    setGraphicsEffect(mask_);
    applyMask();
}

void WorkspaceStageFadeScrollView::setFadeLength(double fadeLength) {
    if (fadeLength != fadeLength_) {
        fadeLength_ = fadeLength;
        recomputeEdgeFade();
    }
}

bool WorkspaceStageFadeScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        recomputeEdgeFade();
    }
    return QScrollArea::eventFilter(watched, event);
}

void WorkspaceStageFadeScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    recomputeEdgeFade();
}

void WorkspaceStageFadeScrollView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    recomputeEdgeFade();
}

void WorkspaceStageFadeScrollView::recomputeEdgeFade() {
    const QWidget* content = widget();
    if (!content) {
        return;
    }
    // The content's frame in the viewport: its origin is minus the scroll offset.
    const QRect frame = content->geometry();
    const bool vertical = axis_ == Qt::Vertical;
    const auto fade = WorkspaceStageScrollEdgeFade::compute(vertical ? frame.top() : frame.left(),
                                                            vertical ? frame.top() + frame.height() : frame.left() + frame.width(),
                                                            vertical ? viewport()->height() : viewport()->width(),
                                                            fadeLength_);
    if (fade == edgeFade_) {
        return;
    }
    edgeFade_ = fade;
    applyMask();
    if (onEdgeFadeChange_) {
        onEdgeFadeChange_(edgeFade_);
    }
}

void WorkspaceStageFadeScrollView::applyMask() {
    QLinearGradient gradient(0, 0, axis_ == Qt::Vertical ? 0 : 1, axis_ == Qt::Vertical ? 1 : 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    for (const auto& stop : edgeFade_.gradientStops()) {
        gradient.setColorAt(stop.location, QColor::fromRgbF(0, 0, 0, stop.opacity));
    }
    mask_->setOpacityMask(QBrush(gradient));
}

} // namespace Workspace
