#pragma once

#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <memory>

namespace PickerViewTestSupport {

// A view test with helpers for the picker's widgets: a window of ours hosting a widget, a colour binding over
// shared storage, and pointer events in a widget's own coordinates.
class PickerViewTest : public ViewTestSupport::ViewTest {
protected:
    ~PickerViewTest() override { NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua)); }

    // The widget as the content of a key window of ours.
    std::shared_ptr<NSWindow> host(QWidget* widget, CGRect frame = CGRectMake(200, 200, 360, 420)) {
        auto window = NSWindow::make(frame, NSWindowStyleMaskTitled);
        NSWindowSetContentView(*window, widget);
        // In front, so keys typed on the machine come to it.
        NSApplication::shared().activate();
        window->makeKeyAndOrderFront();
        return window;
    }

    static void mouse(QWidget* widget, QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, widget->mapToGlobal(point), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    // A press at `from`, moves through `through`, and the release at the last point.
    static void drag(QWidget* widget, QPointF from, std::initializer_list<QPointF> through) {
        mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QPointF last = from;
        for (auto point : through) {
            mouse(widget, QEvent::MouseMove, point, Qt::LeftButton);
            last = point;
        }
        mouse(widget, QEvent::MouseButtonRelease, last, Qt::NoButton);
    }

    // 8-bit pixels, as drawn.
    static QColor pixel(QWidget* widget, QPoint point) {
        return QColor(widget->grab().toImage().pixel(point * widget->devicePixelRatioF()));
    }
    static QColor grey(double whiteLevel) {
        auto level = static_cast<int>(std::lround(whiteLevel * 255));
        return QColor(qRgb(level, level, level));
    }
};

} // namespace PickerViewTestSupport
