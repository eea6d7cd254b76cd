#include "Platform/AppKit/Views/NSView.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <optional>

// The view and everything in it drawn into a picture first, then cut by the layer's mask, laid over the shadow
// it casts and shown at the layer's opacity: subviews fade, are cut and cast the shadow with the view.
class NSViewLayerGroup final : public QGraphicsEffect {
public:
    explicit NSViewLayerGroup(NSView* view) : QGraphicsEffect(view), view_(view) {}

    void setMargins(const QMarginsF& margins) {
        if (margins != margins_) {
            margins_ = margins;
            updateBoundingRect();
        }
    }
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.marginsAdded(margins_); }
    // Turned off, it holds no pictures.
    void dropPictures() {
        picture_ = QImage();
        maskPicture_ = QImage();
        shadow_ = {};
        caster_ = QImage();
    }

protected:
    void draw(QPainter* painter) override {
        NSView* view = view_;
        if (view == nullptr || !view->layer_ || view->size().isEmpty()) {
            return;
        }
        const CALayer& layer = *view->layer_;
        const auto opacityValue = layer.presentationValueForKey("opacity");
        const double opacity = std::holds_alternative<double>(opacityValue) ? std::get<double>(opacityValue) : 1.0;
        if (!(opacity > 0)) {
            return;
        }
        const double ratio = CALayerPainterPixelRatio(*painter);
        const QSize pixels(static_cast<int>(std::ceil(view->width() * ratio)),
                           static_cast<int>(std::ceil(view->height() * ratio)));
        if (picture_.size() != pixels || picture_.devicePixelRatio() != ratio) {
            picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(ratio);
        }
        picture_.fill(Qt::transparent);
        // With its region given: while the view itself is being rendered, an empty one would draw nothing.
        view->render(&picture_, QPoint(), QRegion(view->rect()), QWidget::DrawChildren);
        if (const auto& mask = layer.mask()) {
            CALayerCutByMask(picture_, *mask, &maskPicture_);
        }
        painter->save();
        painter->setOpacity(painter->opacity() * std::min(opacity, 1.0));
        if (auto shadow = CALayerPresentedShadow(layer)) {
            paintShadow(*painter, *shadow, QRectF(view->rect()), ratio);
        }
        painter->drawImage(QPointF(0, 0), picture_);
        painter->restore();
    }

private:
    // The same picture casts the same shadow: it is blurred again only when the picture or the shadow changed.
    void paintShadow(QPainter& painter, const CALayerShadow& shadow, const QRectF& rect, double ratio) {
        const bool same = !shadow_.picture.isNull() && shadowColor_ == shadow.color &&
                          shadowRadius_ == shadow.radius && shadowPath_ == shadow.path &&
                          (shadow.path ? shadowSize_ == rect.size() && shadowRatio_ == ratio : caster_ == picture_);
        if (!same) {
            shadow_ = CALayerMakeShadowPicture(shadow, rect.size(), ratio, &picture_);
            shadowColor_ = shadow.color;
            shadowRadius_ = shadow.radius;
            shadowPath_ = shadow.path;
            shadowSize_ = rect.size();
            shadowRatio_ = ratio;
            caster_ = shadow.path ? QImage() : picture_;
        }
        CALayerDrawShadowPicture(painter, shadow, rect, shadow_);
    }

    QPointer<NSView> view_;
    QMarginsF margins_;
    // Kept from frame to frame: drawing the group makes no new pictures.
    QImage picture_;
    QImage maskPicture_;
    CALayerShadowPicture shadow_;
    QImage caster_;
    QColor shadowColor_;
    double shadowRadius_ = 0;
    std::optional<QPainterPath> shadowPath_;
    QSizeF shadowSize_;
    double shadowRatio_ = 0;
};

NSView::NSView(QWidget* parent) : QWidget(parent) {}

NSView::~NSView() {
    if (layer_) {
        layer_->setDisplayObserver(nullptr);
    }
}

std::shared_ptr<NSWindow> NSView::nsWindow() const { return WidgetWindowContent::windowOfWidget(this); }

// MARK: - Layer

void NSView::setWantsLayer(bool wants) {
    if (wants) {
        layer();
    } else if (layer_) {
        layer_->setDisplayObserver(nullptr);
        layer_.reset();
        update();
        updateLayerGroup();
    }
}

const std::shared_ptr<CALayer>& NSView::layer() {
    if (!layer_) {
        setLayer(CALayer::layer());
    }
    return layer_;
}

void NSView::setLayer(std::shared_ptr<CALayer> layer) {
    if (layer_) {
        layer_->setDisplayObserver(nullptr);
    }
    layer_ = std::move(layer);
    if (layer_) {
        layer_->setViewBacked(true);
        layer_->setBounds(CGRectMake(0, 0, width(), height()));
        layer_->setPosition(CGPointMake(width() / 2.0, height() / 2.0));
        layer_->setDisplayObserver([this] { layerChanged(); });
    }
    update();
    updateLayerGroup();
}

void NSView::layerChanged() {
    update();
    updateLayerGroup();
}

void NSView::updateLayerGroup() {
    const bool wanted = layer_ && CALayerComposesAsGroup(*layer_);
    if (!wanted) {
        if (layerGroup_ && layerGroup_->isEnabled()) {
            layerGroup_->setEnabled(false);
            static_cast<NSViewLayerGroup*>(layerGroup_.data())->dropPictures();
        }
        return;
    }
    if (!layerGroup_) {
        if (graphicsEffect() != nullptr) {
            return;
        }
        layerGroup_ = new NSViewLayerGroup(this);
        setGraphicsEffect(layerGroup_);
    } else if (graphicsEffect() != layerGroup_) {
        return;
    }
    const auto shadow = CALayerPresentedShadow(*layer_);
    static_cast<NSViewLayerGroup*>(layerGroup_.data())->setMargins(shadow ? CALayerShadowMargins(*shadow)
                                                                         : QMarginsF());
    if (!layerGroup_->isEnabled()) {
        layerGroup_->setEnabled(true);
    }
}

bool NSView::composesLayerGroup() const {
    return layerGroup_ && layerGroup_->isEnabled() && graphicsEffect() == layerGroup_;
}

void NSView::setNeedsDisplay(bool needs) {
    if (needs) {
        update();
    }
}

void NSView::paintEvent(QPaintEvent*) {
    if (!layer_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (composesLayerGroup()) {
        // The group applies the opacity, mask and shadow to all of the view.
        CALayerPaintContent(painter, *layer_, QRectF(rect()));
    } else {
        CALayerPaint(painter, *layer_, QRectF(rect()));
    }
}

void NSView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (layer_) {
        // The layer follows the view without animating.
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        layer_->setBounds(CGRectMake(0, 0, width(), height()));
        layer_->setPosition(CGPointMake(width() / 2.0, height() / 2.0));
        CATransaction::commit();
    }
    updateTrackingAreas();
}

// MARK: - Size

QSizeF NSView::fittingSize() const {
    auto intrinsic = intrinsicContentSize();
    QSize hint = layout() ? layout()->totalSizeHint() : QWidget::sizeHint();
    double width = intrinsic.width() != NSViewNoIntrinsicMetric ? intrinsic.width() : std::max(hint.width(), 0);
    double height = intrinsic.height() != NSViewNoIntrinsicMetric ? intrinsic.height() : std::max(hint.height(), 0);
    return QSizeF(width, height);
}

QSize NSView::sizeHint() const {
    auto intrinsic = intrinsicContentSize();
    auto hint = QWidget::sizeHint();
    if (intrinsic.width() != NSViewNoIntrinsicMetric) {
        hint.setWidth(static_cast<int>(std::ceil(intrinsic.width())));
    }
    if (intrinsic.height() != NSViewNoIntrinsicMetric) {
        hint.setHeight(static_cast<int>(std::ceil(intrinsic.height())));
    }
    return hint;
}

// MARK: - Tracking and cursors

void NSView::addTrackingArea(const std::shared_ptr<NSTrackingArea>& area) {
    if (!area) {
        return;
    }
    if (!area->owner_) {
        area->owner_ = this;
    }
    area->inside_ = (area->options() & NSTrackingAssumeInside) != 0;
    trackingAreas_.push_back(area);
}

void NSView::removeTrackingArea(const std::shared_ptr<NSTrackingArea>& area) {
    trackingAreas_.erase(std::remove(trackingAreas_.begin(), trackingAreas_.end(), area), trackingAreas_.end());
}

void NSView::addCursorRect(QRectF rect, std::shared_ptr<NSCursor> cursor) {
    cursorRects_.emplace_back(rect, std::move(cursor));
}

std::shared_ptr<NSCursor> NSView::cursorAt(QPointF localPoint) const {
    for (auto it = cursorRects_.rbegin(); it != cursorRects_.rend(); ++it) {
        if (it->first.contains(localPoint)) {
            return it->second;
        }
    }
    return nullptr;
}

void NSView::trackPointer(const NSEvent& event, QPointF localPoint, bool windowIsKey, bool applicationIsActive) {
    // Areas may be replaced by the calls below: work on a copy.
    auto areas = trackingAreas_;
    for (const auto& area : areas) {
        auto options = area->options();
        bool active = (options & NSTrackingActiveAlways) ||
                      ((options & NSTrackingActiveInActiveApp) && applicationIsActive) ||
                      ((options & NSTrackingActiveInKeyWindow) && windowIsKey && applicationIsActive) ||
                      ((options & NSTrackingActiveWhenFirstResponder) && windowIsKey && hasFocus());
        bool dragging = event.type() == NSEventTypeLeftMouseDragged || event.type() == NSEventTypeRightMouseDragged;
        if (dragging && !(options & NSTrackingEnabledDuringMouseDrag)) {
            continue;
        }
        QRectF region = (options & NSTrackingInVisibleRect) ? visibleRect() : area->rect();
        bool inside = active && isVisible() && region.contains(localPoint);
        NSView* owner = area->owner() ? area->owner() : this;
        if (inside != area->inside_) {
            area->inside_ = inside;
            if (options & NSTrackingMouseEnteredAndExited) {
                NSEvent::Fields fields = event.fields();
                fields.type = inside ? NSEventTypeMouseEntered : NSEventTypeMouseExited;
                NSEvent crossing(fields);
                inside ? owner->mouseEntered(crossing) : owner->mouseExited(crossing);
            }
            if (inside && (options & NSTrackingCursorUpdate)) {
                owner->cursorUpdate(event);
            }
        } else if (inside && (options & NSTrackingMouseMoved) && !dragging) {
            owner->mouseMoved(event);
        }
    }
}

void NSView::pointerLeftWindow(const NSEvent& event) {
    auto areas = trackingAreas_;
    for (const auto& area : areas) {
        if (!area->inside_) {
            continue;
        }
        area->inside_ = false;
        if (area->options() & NSTrackingMouseEnteredAndExited) {
            NSEvent::Fields fields = event.fields();
            fields.type = NSEventTypeMouseExited;
            (area->owner() ? area->owner() : this)->mouseExited(NSEvent(fields));
        }
    }
}

// MARK: - Geometry

CGRect NSWidgetConvertRectToWindow(const QWidget& widget, QRectF rect) {
    auto window = WidgetWindowContent::windowOfWidget(&widget);
    QWidget* root = widget.window();
    QPointF topLeft = widget.mapTo(root, rect.topLeft().toPoint()) + (rect.topLeft() - rect.topLeft().toPoint());
    if (!window) {
        return CGRectMake(topLeft.x(), topLeft.y(), rect.width(), rect.height());
    }
    auto content = window->contentRectForFrameRect(window->frame());
    double contentTop = content.origin.y - window->frame().origin.y + content.size.height;
    return CGRectMake(topLeft.x(), contentTop - topLeft.y() - rect.height(), rect.width(), rect.height());
}

CGRect NSWidgetConvertRectToScreen(const QWidget& widget, QRectF rect) {
    auto inWindow = NSWidgetConvertRectToWindow(widget, rect);
    auto window = WidgetWindowContent::windowOfWidget(&widget);
    return window ? window->convertRectToScreen(inWindow) : inWindow;
}

namespace {
constexpr const char* appearanceProperty = "NSView.appearance";
}

void NSWidgetSetAppearance(QWidget& widget, const std::shared_ptr<NSAppearance>& appearance) {
    widget.setProperty(appearanceProperty,
                       appearance ? QVariant(QString::fromStdString(appearance->name())) : QVariant());
}

std::shared_ptr<NSAppearance> NSWidgetEffectiveAppearance(const QWidget& widget) {
    for (const QWidget* current = &widget; current; current = current->parentWidget()) {
        if (auto name = current->property(appearanceProperty); name.isValid()) {
            if (auto appearance = NSAppearance::appearanceNamed(name.toString().toStdString())) {
                return appearance;
            }
        }
    }
    if (auto window = WidgetWindowContent::windowOfWidget(&widget)) {
        return window->effectiveAppearance();
    }
    return NSApplication::shared().effectiveAppearance();
}

CGRect NSView::convertRectToWindow(QRectF rect) const { return NSWidgetConvertRectToWindow(*this, rect); }

CGRect NSView::convertRectToScreen(QRectF rect) const { return NSWidgetConvertRectToScreen(*this, rect); }

QPointF NSView::convertPointFromScreen(CGPoint point) const {
    auto window = nsWindow();
    if (!window) {
        return QPointF(point.x, point.y);
    }
    auto inContent = window->contentPointForScreenPoint(point);
    QPoint origin = mapTo(this->window(), QPoint(0, 0));
    return QPointF(inContent.x - origin.x(), inContent.y - origin.y());
}

QRectF NSView::visibleRect() const { return QRectF(visibleRegion().boundingRect()); }

QAbstractScrollArea* NSView::enclosingScrollView() const {
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            return scroll;
        }
    }
    return nullptr;
}

std::unique_ptr<CADisplayLink> NSView::displayLink(std::function<void(CADisplayLink&)> target) {
    return std::make_unique<CADisplayLink>(std::move(target));
}

// MARK: - Drags out of the window

std::shared_ptr<NSDraggingSession> NSView::beginDraggingSession(std::vector<NSDraggingItem> items,
                                                                const std::shared_ptr<NSEvent>& event,
                                                                NSDraggingSource* source) {
    auto window = nsWindow();
    if (!window) {
        return nullptr;
    }
    auto start = event ? event : NSApplication::shared().currentEvent();
    CGPoint point = start ? start->locationOnScreen() : NSEvent::mouseLocation();
    return NSDraggingSession::begin(std::move(items), source, window->windowNumber(), point);
}

// MARK: - Hit testing

bool NSView::declinesHitTests() const { return testAttribute(Qt::WA_TransparentForMouseEvents); }

void NSView::setDeclinesHitTests(bool declines) {
    // Qt's routing of presses, moves and releases skips such a widget and its children.
    setAttribute(Qt::WA_TransparentForMouseEvents, declines);
}

// MARK: - Window moves

void NSView::removeFromSuperview() {
    if (parentWidget()) {
        setParent(nullptr);
    }
}

void NSView::noteWindowChanged() {
    auto now = nsWindow();
    auto before = shownInWindow_.lock();
    if (now == before && (now != nullptr) == shownInAWindow_) {
        return;
    }
    viewWillMoveToWindow(now.get());
    shownInWindow_ = now;
    shownInAWindow_ = now != nullptr;
    viewDidMoveToWindow();
}

void NSView::noteWindowChangedBelow(QWidget* root) {
    if (!root) {
        return;
    }
    if (auto* view = dynamic_cast<NSView*>(root)) {
        view->noteWindowChanged();
    }
    for (auto* child : root->findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<NSView*>(child)) {
            view->noteWindowChanged();
        }
    }
}

bool NSView::event(QEvent* event) {
    bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        noteWindowChangedBelow(this);
    } else if (event->type() == QEvent::Show) {
        // A view made with its parent in a shown window is first seen there.
        noteWindowChanged();
    }
    return handled;
}

bool NSView::performKeyEquivalentBelow(QWidget* root, const NSEvent& event) {
    if (!root) {
        return false;
    }
    if (auto* view = dynamic_cast<NSView*>(root); view && view->isVisible() && view->performKeyEquivalent(event)) {
        return true;
    }
    for (auto* child : root->findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<NSView*>(child); view && view->isVisible() && view->performKeyEquivalent(event)) {
            return true;
        }
    }
    return false;
}
