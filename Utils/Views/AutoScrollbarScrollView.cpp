#include "Utils/Views/AutoScrollbarScrollView.hpp"

#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Utils/Views/View+FrameReader.hpp"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace Utils {

namespace {

NSScrollView* enclosingNSScrollView(QWidget* view) {
    for (QWidget* ancestor = view ? view->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        if (auto* scroll = dynamic_cast<NSScrollView*>(ancestor)) {
            return scroll;
        }
    }
    return nullptr;
}

bool isHiddenOrHasHiddenAncestor(const QWidget* view) {
    for (; view; view = view->parentWidget()) {
        if (view->isHidden()) {
            return true;
        }
    }
    return false;
}

// The part of the view its ancestors do not clip: views in front of it do not count.
QRectF rectUnclippedByAncestors(const QWidget& view) {
    QRect visible = view.rect();
    QPoint origin(0, 0);
    for (const QWidget* each = &view; each->parentWidget(); each = each->parentWidget()) {
        origin += each->pos();
        visible &= each->parentWidget()->rect().translated(-origin);
    }
    return QRectF(visible);
}

// Moves the clip view to `x` as far as its document allows, and tells the scroll view.
void scrollClipTo(NSScrollView& scroll, double x) {
    auto* clip = scroll.contentView();
    auto bounds = clip->bounds();
    bounds.origin.x = x;
    clip->setBoundsOrigin(clip->constrainBoundsRect(bounds).origin);
    scroll.reflectScrolledClipView(clip);
}

// A critically damped spring of 0.15 s response: the share of the way covered after `seconds`.
double scrollbarSpringProgress(double seconds) {
    constexpr double response = 0.15;
    const double omega = 2 * M_PI / response;
    return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
}
// Long enough for that spring to come within a thousandth of its target.
constexpr double scrollbarSpringDuration = 0.25;

QColor labelColour(const SwiftUI::Color& colour, const SwiftUI::EnvironmentValues& environment, double opacity) {
    const auto resolved = colour.resolve(environment);
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity * opacity);
}

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour) {
    QPainterPath path;
    double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

} // namespace

// MARK: - Reader and wheel handler

HorizontalScrollViewReader::HorizontalScrollViewReader(std::shared_ptr<Proxy> proxy, QWidget* parent)
    : NSView(parent), proxy_(std::move(proxy)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    updateProxy();
}

void HorizontalScrollViewReader::updateProxy() {
    proxy_->view = this;
}

HorizontalScrollbarScrollHandler::HorizontalScrollbarScrollHandler(
    std::shared_ptr<HorizontalScrollViewReader::Proxy> proxy, QWidget* parent)
    : NSView(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    std::weak_ptr<HorizontalScrollViewReader::Proxy> weakProxy = proxy;
    QPointer<HorizontalScrollbarScrollHandler> weakView(this);
    coordinator_.monitor = NSEvent::addLocalMonitorForEventsMatchingMask(
        NSEventMaskScrollWheel,
        [weakView, weakProxy](const std::shared_ptr<NSEvent>& event) -> std::shared_ptr<NSEvent> {
            HorizontalScrollbarScrollHandler* view = weakView.data();
            auto window = view ? view->nsWindow() : nullptr;
            if (!window || event->window() != window || isHiddenOrHasHiddenAncestor(view)) {
                return event;
            }
            auto proxy = weakProxy.lock();
            NSScrollView* scroll = proxy ? enclosingNSScrollView(proxy->view.data()) : nullptr;
            if (!scroll) {
                return event;
            }
            // Where the pointer is now, not where the event says: the wheel may lag behind a move.
            QPointF pointer = view->convertPointFromScreen(NSEvent::mouseLocation());
            if (!rectUnclippedByAncestors(*view).contains(pointer)) {
                return event;
            }
            double delta = AutoScrollbarMetrics::wheelDelta(
                event->scrollingDeltaX(), event->scrollingDeltaY(), event->hasPreciseScrollingDeltas(),
                scroll->horizontalLineScroll());
            scrollClipTo(*scroll, scroll->contentView()->bounds().origin.x - delta);
            return nullptr;
        });
}

HorizontalScrollbarScrollHandler::~HorizontalScrollbarScrollHandler() {
    if (coordinator_.monitor) {
        NSEvent::removeMonitor(coordinator_.monitor);
        coordinator_.monitor.reset();
    }
}

// MARK: - Scrollbar

// The scrollbar's place in the layout and its hover region: the bar with its paddings. Presses on the thumb
// drag it.
class AutoScrollbarTrackView final : public QWidget {
public:
    explicit AutoScrollbarTrackView(AutoScrollbarScrollView* owner) : owner_(owner) {
        setFixedHeight(
            static_cast<int>(AutoScrollbarScrollView::barHeight + AutoScrollbarScrollView::barPadding));
        setAttribute(Qt::WA_Hover);
    }

    // The thumb's rectangle in this view, at the bar's layout height.
    QRectF thumbRect() const {
        auto metrics = owner_->metrics();
        return QRectF(AutoScrollbarScrollView::barPadding + metrics.thumbOffset(), 0, metrics.thumbWidth(),
                      AutoScrollbarScrollView::barHeight);
    }

protected:
    void enterEvent(QEnterEvent*) override { owner_->setHover(true); }
    void leaveEvent(QEvent*) override { owner_->setHover(false); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !thumbRect().contains(event->position())) {
            event->ignore();
            return;
        }
        pressX_ = event->globalPosition().x();
        owner_->thumbDragBegan();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (pressX_) {
            owner_->thumbDragChanged(event->globalPosition().x() - *pressX_);
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (pressX_) {
            pressX_.reset();
            owner_->thumbDragEnded();
        }
    }

private:
    AutoScrollbarScrollView* owner_;
    std::optional<double> pressX_;
};

// What the scrollbar draws: the track and the thumb, grown upward over the scroll view while hovered. Takes
// no hits.
class AutoScrollbarBarView final : public QWidget {
public:
    explicit AutoScrollbarBarView(AutoScrollbarScrollView* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The label colours of the scheme the bar is drawn in: the primary at 8 % for the track, the secondary for
        // the thumb.
        const auto environment = SwiftUI::environment(*this);
        fillCapsule(painter, QRectF(rect()), labelColour(SwiftUI::Color::primary(), environment, 0.08));
        auto metrics = owner_->metrics();
        fillCapsule(painter, QRectF(metrics.thumbOffset(), 0, metrics.thumbWidth(), height()),
                    labelColour(SwiftUI::Color::secondary(), environment, owner_->thumbOpacity()));
    }

private:
    AutoScrollbarScrollView* owner_;
};

// MARK: - Scroll view

AutoScrollbarScrollView::AutoScrollbarScrollView(const std::function<QWidget*()>& content, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    scrollView_ = new NSScrollView();
    stack->addWidget(scrollView_);
    document_ = new QWidget();
    reader_ = new HorizontalScrollViewReader(scrollProxy_, document_);
    content_ = content();
    content_->setParent(document_);
    // A change of the content's size limits asks its parent, the document, for a new layout.
    content_->installEventFilter(this);
    document_->installEventFilter(this);
    layOutDocument();
    scrollView_->setDocumentView(document_);
    // The document moves as the clip view scrolls: the content's frame in the scroll view follows it.
    onGeometryValueChange<CGRect>(
        document_,
        [this](const GeometryProxy&) {
            QPoint origin = content_->mapTo(scrollView_, QPoint(0, 0));
            return CGRectMake(origin.x(), origin.y(), content_->width(), content_->height());
        },
        [this](const CGRect& frame) {
            contentFrame_ = frame;
            refresh();
        });
    onGeometryValueChange<double>(
        scrollView_, [](const GeometryProxy& proxy) { return proxy.size.width; },
        [this](const double& width) {
            viewportWidth_ = width;
            refresh();
        });
}

AutoScrollbarScrollView::~AutoScrollbarScrollView() {
    // The track reports to this view: it goes while this view is whole, before the spring is stopped.
    delete track_.data();
    if (barAnimation_ != 0) {
        CAAnimationDriver::shared().cancelTimedAnimation(barAnimation_);
    }
}

AutoScrollbarMetrics AutoScrollbarScrollView::metrics() const {
    double trackWidth = track_ ? track_->width() - 2 * barPadding : width() - 2 * barPadding;
    return AutoScrollbarMetrics{contentFrame_, viewportWidth_, trackWidth};
}

QWidget* AutoScrollbarScrollView::scrollbar() const {
    return track_.data();
}

void AutoScrollbarScrollView::layOutDocument() {
    QSize hint = content_->sizeHint();
    QSize wanted = (hint.isValid() ? hint : content_->size())
                       .expandedTo(content_->minimumSize())
                       .boundedTo(content_->maximumSize());
    content_->setGeometry(QRect(QPoint(0, 0), wanted));
    reader_->setGeometry(QRect(QPoint(0, 0), wanted));
    reader_->lower();
    document_->resize(wanted);
    scrollView_->setFixedHeight(wanted.height());
}

bool AutoScrollbarScrollView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == content_ || watched == document_) && event->type() == QEvent::LayoutRequest) {
        layOutDocument();
    }
    return false;
}

void AutoScrollbarScrollView::refresh() {
    reader_->updateProxy();
    bool overflows = metrics().overflows();
    if (overflows && !track_) {
        track_ = new AutoScrollbarTrackView(this);
        static_cast<QVBoxLayout*>(layout())->addWidget(track_);
        track_->show();
        bar_ = new AutoScrollbarBarView(this);
        bar_->show();
    } else if (!overflows && track_) {
        // This may run inside the stack's own geometry pass, which goes on to read the track's layout item:
        // the track leaves the layout now but is deleted only once that pass is over.
        track_->hide();
        track_->deleteLater();
        track_ = nullptr;
        delete bar_.data();
        // Gone from under the pointer: no hover, and a thumb drag in progress is cancelled.
        setHover(false);
        setThumbDragStartOffset(std::nullopt);
    }
    bool wantsHandler = containerHover_ && overflows;
    if (wantsHandler && !handler_) {
        handler_ = new HorizontalScrollbarScrollHandler(scrollProxy_, this);
        handler_->setGeometry(rect());
        handler_->lower();
        handler_->show();
    } else if (!wantsHandler && handler_) {
        delete handler_.data();
    }
    placeBar();
}

void AutoScrollbarScrollView::placeBar() {
    if (!track_ || !bar_) {
        return;
    }
    if (auto* stack = layout()) {
        stack->activate();
    }
    QRect track = track_->geometry();
    bar_->setGeometry(QRectF(track.x() + barPadding, track.y() - barGrowth_, track.width() - 2 * barPadding,
                             barHeight + barGrowth_)
                          .toAlignedRect());
    bar_->raise();
    bar_->update();
}

void AutoScrollbarScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (handler_) {
        handler_->setGeometry(rect());
    }
    placeBar();
}

void AutoScrollbarScrollView::enterEvent(QEnterEvent*) {
    containerHover_ = true;
    refresh();
}

void AutoScrollbarScrollView::leaveEvent(QEvent*) {
    containerHover_ = false;
    refresh();
}

void AutoScrollbarScrollView::hideEvent(QHideEvent*) {
    containerHover_ = false;
    setHover(false);
    setDragging(false);
    refresh();
}

void AutoScrollbarScrollView::setHover(bool hover) {
    if (hover_ != hover) {
        hover_ = hover;
        animateBar();
    }
}

void AutoScrollbarScrollView::setDragging(bool dragging) {
    if (dragging_ != dragging) {
        dragging_ = dragging;
        animateBar();
    }
}

void AutoScrollbarScrollView::setThumbDragStartOffset(std::optional<double> offset) {
    bool cleared = thumbDragStartOffset_ && !offset;
    thumbDragStartOffset_ = offset;
    // Ended or cancelled alike.
    if (cleared) {
        setDragging(false);
    }
}

void AutoScrollbarScrollView::thumbDragBegan() {
    if (!thumbDragStartOffset_) {
        auto now = metrics();
        setThumbDragStartOffset(now.progress() * now.maximumOffset());
    }
    thumbDragChanged(0);
}

void AutoScrollbarScrollView::thumbDragChanged(double translation) {
    setDragging(true);
    auto now = metrics();
    if (now.freeTrack() <= 0) {
        return;
    }
    auto* scroll = backingScrollView();
    if (!scroll) {
        return;
    }
    double start = thumbDragStartOffset_.value_or(now.progress() * now.maximumOffset());
    scrollClipTo(*scroll, now.dragTarget(translation, start));
}

void AutoScrollbarScrollView::thumbDragEnded() {
    setDragging(false);
    setThumbDragStartOffset(std::nullopt);
}

NSScrollView* AutoScrollbarScrollView::backingScrollView() const {
    return scrollProxy_->view ? enclosingNSScrollView(scrollProxy_->view.data()) : nullptr;
}

void AutoScrollbarScrollView::animateBar() {
    bool active = hover_ || dragging_;
    double targetGrowth = active ? hoverGrowth : 0, targetOpacity = active ? 1.0 : 0.5;
    auto& driver = CAAnimationDriver::shared();
    if (barAnimation_ != 0) {
        auto running = barAnimation_;
        barAnimation_ = 0;
        driver.cancelTimedAnimation(running);
    }
    if (barGrowth_ == targetGrowth && thumbOpacity_ == targetOpacity) {
        return;
    }
    // The spring starts from wherever the bar is now.
    double fromGrowth = barGrowth_, fromOpacity = thumbOpacity_;
    QPointer<AutoScrollbarScrollView> weak(this);
    auto apply = [weak](double growth, double opacity) {
        if (weak) {
            weak->barGrowth_ = growth;
            weak->thumbOpacity_ = opacity;
            weak->placeBar();
        }
    };
    barAnimation_ = driver.addTimedAnimation(
        scrollbarSpringDuration,
        [=](double progress) {
            double share = scrollbarSpringProgress(progress * scrollbarSpringDuration);
            apply(fromGrowth + (targetGrowth - fromGrowth) * share,
                  fromOpacity + (targetOpacity - fromOpacity) * share);
        },
        [=](bool finished) {
            if (finished) {
                apply(targetGrowth, targetOpacity);
                if (weak) {
                    weak->barAnimation_ = 0;
                }
            }
        });
}

bool AutoScrollbarScrollView::scrollTo(const QString& identity, double anchor, bool animated) {
    QWidget* child = content_->objectName() == identity ? content_ : content_->findChild<QWidget*>(identity);
    if (!child) {
        return false;
    }
    auto* clip = scrollView_->contentView();
    auto bounds = clip->bounds();
    bounds.origin.x =
        child->mapTo(document_, QPoint(0, 0)).x() + anchor * child->width() - anchor * bounds.size.width;
    CGPoint origin = clip->constrainBoundsRect(bounds).origin;
    if (!animated) {
        clip->setBoundsOrigin(origin);
        scrollView_->reflectScrolledClipView(clip);
        return true;
    }
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            // The framework's default animation.
            context.setDuration(0.35);
            clip->animator().setBoundsOrigin(origin);
            scrollView_->reflectScrolledClipView(clip);
        },
        nullptr);
    return true;
}

} // namespace Utils
