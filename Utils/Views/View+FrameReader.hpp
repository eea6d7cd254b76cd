#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Utils {

// A handle on the invisible view behind a widget's content: its live geometry on demand, nothing cached.
class FrameReader {
public:
    // Null before the view is made and after it is gone.
    NSView* nsView() const { return nsView_; }
    void setNSView(NSView* view) { nsView_ = view; }
    // The view's frame in its superview (null without a view).
    std::optional<CGRect> frame() const;
    // Its bounds in screen coordinates (null without a view or a window).
    std::optional<CGRect> screenFrame() const;

private:
    QPointer<NSView> nsView_;
};

// `view.frameReader(_:)`: an invisible, click-through view behind the widget's content; `onReader` gets the reader
// when that view is made (before it is in a window) and after each update (`updateFrameReader`). Returns the widget.
QWidget* frameReader(QWidget* view, std::function<void(const std::shared_ptr<FrameReader>&)> onReader);
// The bridge's update step: stores the view again and calls `onReader` with the same reader.
void updateFrameReader(QWidget* view);

// What a geometry action reads: the size and the frame in screen coordinates.
struct GeometryProxy {
    CGSize size{};
    CGRect globalFrame{};
};
GeometryProxy geometryProxy(const QWidget& view);

// Calls `action` with `value(geometry)` after the first layout and after every layout (resize or move) whose value
// differs from the last one delivered.
template <class Value>
QWidget* onGeometryValueChange(QWidget* view, std::function<Value(const GeometryProxy&)> value,
                               std::function<void(const Value&)> action);

// Every change of the view's size (not only non-zero ones).
QWidget* onSizeChange(QWidget* view, std::function<void(CGSize)> action);
// Every change of its frame in screen coordinates (a move without resize too).
QWidget* onFrameChange(QWidget* view, std::function<void(CGRect)> action);

// `view.removed(if:)`: hidden and taking no space while `removed` is true.
QWidget* removed(QWidget* view, bool removed);
// `view.applyIf(_:transform:)`.
template <class Transform> QWidget* applyIf(QWidget* view, bool condition, Transform transform) {
    return condition ? transform(view) : view;
}

// MARK: - Implementation

namespace GeometryActionDetail {

// Watches a view's layout for one geometry value.
template <class Value> class GeometryValueWatcher final : public QObject {
public:
    GeometryValueWatcher(QWidget* view, std::function<Value(const GeometryProxy&)> value,
                         std::function<void(const Value&)> action)
        : QObject(view), view_(view), value_(std::move(value)), action_(std::move(action)) {
        view->installEventFilter(this);
        // A view already laid out and shown has had its first layout.
        if (view->isVisible()) {
            deliverIfChanged();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                                 event->type() == QEvent::Show)) {
            deliverIfChanged();
        }
        return false;
    }

private:
    void deliverIfChanged() {
        auto now = value_(geometryProxy(*view_));
        if (!last_ || !(*last_ == now)) {
            last_ = now;
            action_(now);
        }
    }

    QPointer<QWidget> view_;
    std::function<Value(const GeometryProxy&)> value_;
    std::function<void(const Value&)> action_;
    std::optional<Value> last_;
};

} // namespace GeometryActionDetail

template <class Value>
QWidget* onGeometryValueChange(QWidget* view, std::function<Value(const GeometryProxy&)> value,
                               std::function<void(const Value&)> action) {
    new GeometryActionDetail::GeometryValueWatcher<Value>(view, std::move(value), std::move(action));
    return view;
}

} // namespace Utils
