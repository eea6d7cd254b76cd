#include "SFSymbols/Views/CategoryFilterMouseDragSupport.hpp"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>

namespace SFSymbols {

CategoryFilterMouseDragSupport::ScrollViewReaderView::ReaderView::ReaderView(QWidget* parent)
    : NSView(parent) {
    // `hitTest:` answers no view: clicks, scrolls and drags reach the items.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CategoryFilterMouseDragSupport::ScrollViewReaderView::ReaderView::showEvent(QShowEvent* event) {
    NSView::showEvent(event);
    viewDidMoveToWindow(true);
}

void CategoryFilterMouseDragSupport::ScrollViewReaderView::ReaderView::hideEvent(QHideEvent* event) {
    NSView::hideEvent(event);
    viewDidMoveToWindow(false);
}

void CategoryFilterMouseDragSupport::ScrollViewReaderView::ReaderView::viewDidMoveToWindow(bool inWindow) {
    if (!reference) {
        return;
    }
    reference->scrollView = inWindow ? enclosingScrollView() : nullptr;
}

CategoryFilterMouseDragSupport::CategoryFilterMouseDragSupport(QWidget* row) : QObject(row), row_(row) {
    reader_ = new ScrollViewReaderView::ReaderView(row);
    reader_->reference = reference_;
    reader_->lower();
    row->installEventFilter(this);
}

bool CategoryFilterMouseDragSupport::eventFilter(QObject* watched, QEvent* event) {
    if (watched != row_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
        // The reader spans the row.
        reader_->setGeometry(row_->rect());
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressPoint_ = mouse->globalPosition();
            dragging_ = false;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressPoint_) {
            return false;
        }
        QPointF translation = mouse->globalPosition() - *pressPoint_;
        if (!dragging_ &&
            std::hypot(translation.x(), translation.y()) >= CategoryFilterDragScrolling::minimumDistance) {
            dragging_ = true;
        }
        if (dragging_) {
            dragChanged(translation);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        bool wasDragging = dragging_;
        pressPoint_.reset();
        dragging_ = false;
        scrolling_.end();
        // A drag takes precedence over the item under the pointer: releasing it selects nothing.
        return wasDragging;
    }
    default:
        return false;
    }
}

void CategoryFilterMouseDragSupport::dragChanged(QPointF translation) {
    auto* scrollView = reference_->scrollView.data();
    if (scrollView == nullptr || scrollView->viewport() == nullptr) {
        return;
    }
    auto* document = row_;
    auto* horizontal = scrollView->horizontalScrollBar();
    auto* vertical = scrollView->verticalScrollBar();
    auto target = scrolling_.update(
        CGSize{translation.x(), translation.y()},
        CGPoint{static_cast<double>(horizontal->value()), static_cast<double>(vertical->value())},
        document->width(), scrollView->viewport()->width());
    if (!target) {
        return;
    }
    // `scrollToPoint:` then `reflectScrolledClipView:`: the bars are the clip view's position here.
    horizontal->setValue(static_cast<int>(std::lround(target->x)));
    vertical->setValue(static_cast<int>(std::lround(target->y)));
}

} // namespace SFSymbols
