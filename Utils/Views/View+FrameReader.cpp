/*
 * Gives access to a widget's geometry in two ways. A frame reader is a view placed behind the
 * content: the callback gets a shared handle that computes the frame on each call. Geometry
 * actions instead watch the widget's resize, move and show events, build a GeometryProxy each time
 * and deliver the chosen part when it differs from the last one.
 */
#include "Utils/Views/View+FrameReader.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Utils/Views/ViewBackground.hpp"

namespace Utils {

namespace {

// The plain view behind the content, which holds the reader and its callback.
class FrameReaderView final : public NSView {
public:
    FrameReaderView(std::shared_ptr<FrameReader> reader,
                    std::function<void(const std::shared_ptr<FrameReader>&)> onReader)
        : reader_(std::move(reader)), onReader_(std::move(onReader)) {}
    void update() {
        // Stored before the callback, so the callback can already ask the reader for its frame.
        reader_->setNSView(this);
        onReader_(reader_);
    }

private:
    std::shared_ptr<FrameReader> reader_;
    std::function<void(const std::shared_ptr<FrameReader>&)> onReader_;
};

} // namespace

std::optional<CGRect> FrameReader::frame() const {
    // The handle may outlive the view; its QPointer is then null.
    if (!nsView_) {
        return std::nullopt;
    }
    auto geometry = nsView_->geometry();
    return CGRectMake(geometry.x(), geometry.y(), geometry.width(), geometry.height());
}

std::optional<CGRect> FrameReader::screenFrame() const {
    if (!nsView_ || !nsView_->nsWindow()) {
        return std::nullopt;
    }
    return nsView_->convertRectToScreen(QRectF(nsView_->rect()));
}

QWidget* frameReader(QWidget* view, std::function<void(const std::shared_ptr<FrameReader>&)> onReader) {
    auto reader = std::make_shared<FrameReader>();
    auto* readerView = new FrameReaderView(reader, std::move(onReader));
    readerView->setObjectName(QStringLiteral("FrameReaderView"));
    // Runs before placement, so this first callback finds no parent or window, and screenFrame()
    // gives nothing.
    readerView->update();
    placeViewBehind(view, readerView);
    return view;
}

void updateFrameReader(QWidget* view) {
    // Direct children only, so readers of nested widgets are not run; the cast relies on the
    // object name being used for this class alone.
    for (auto* child : view->findChildren<NSView*>(QStringLiteral("FrameReaderView"), Qt::FindDirectChildrenOnly)) {
        static_cast<FrameReaderView*>(child)->update();
    }
}

GeometryProxy geometryProxy(const QWidget& view) {
    GeometryProxy proxy;
    proxy.size = CGSizeMake(view.width(), view.height());
    if (auto* nsView = dynamic_cast<const NSView*>(&view); nsView && nsView->nsWindow()) {
        proxy.globalFrame = nsView->convertRectToScreen(QRectF(view.rect()));
    } else {
        QPoint origin = view.mapTo(view.window(), QPoint(0, 0));
        proxy.globalFrame = CGRectMake(origin.x(), origin.y(), view.width(), view.height());
    }
    return proxy;
}

QWidget* onSizeChange(QWidget* view, std::function<void(CGSize)> action) {
    // A pure move yields an equal size and is not delivered.
    return onGeometryValueChange<CGSize>(
        view, [](const GeometryProxy& proxy) { return proxy.size; },
        [action = std::move(action)](const CGSize& size) { action(size); });
}

QWidget* onFrameChange(QWidget* view, std::function<void(CGRect)> action) {
    return onGeometryValueChange<CGRect>(
        view, [](const GeometryProxy& proxy) { return proxy.globalFrame; },
        [action = std::move(action)](const CGRect& frame) { action(frame); });
}

QWidget* removed(QWidget* view, bool removed) {
    view->setVisible(!removed);
    return view;
}

} // namespace Utils
