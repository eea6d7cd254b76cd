/*
 * Passes a widget's resizes on as sizes through an event filter owned by the widget; the size it
 * already has at installation is not reported.
 */
#include "Utils/Views/SizeChangeReporter.hpp"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

namespace Utils {

SizeChangeReporter::SizeChangeReporter(QWidget* view, std::function<void(CGSize)> perform)
    : QObject(view), perform_(std::move(perform)) {
    view->installEventFilter(this);
}

bool SizeChangeReporter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == parent()) {
        auto size = static_cast<QResizeEvent*>(event)->size();
        CGSize reported{static_cast<CGFloat>(size.width()), static_cast<CGFloat>(size.height())};
        // Dropped only when both sides are zero: 0 by 20 is still reported.
        if (!(reported.width == 0 && reported.height == 0)) {
            perform_(reported);
        }
    }
    // The widget still gets the event.
    return false;
}

QWidget* onNonZeroSizeChange(QWidget* view, std::function<void(CGSize)> perform) {
    new SizeChangeReporter(view, std::move(perform));
    return view;
}

} // namespace Utils
