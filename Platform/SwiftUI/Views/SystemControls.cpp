#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace SwiftUI {

namespace {

ColorScheme drawnScheme(const QWidget* widget) { return widget ? environment(*widget).colorScheme : ColorScheme::light; }

// Where the knob of a scroll bar lies: along its groove, in proportion to the page shown.
struct ScrollerGeometry {
    QRect groove;
    QRect knob;
};

ScrollerGeometry scrollerGeometry(const QStyleOptionSlider& bar) {
    constexpr int inset = 2;
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect& bounds = bar.rect;
    const int length = horizontal ? bounds.width() : bounds.height();
    const int groove = std::max(0, length - 2 * inset);
    const long long range = static_cast<long long>(bar.maximum) - bar.minimum;
    int knob = groove;
    if (range > 0) {
        const long long page = std::max(bar.pageStep, 1);
        knob = static_cast<int>(groove * page / (range + page));
        knob = std::clamp(knob, std::min(SystemControlStyle::knobMinimumLength, groove), groove);
    }
    const int start = inset + QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                              groove - knob, bar.upsideDown);
    ScrollerGeometry geometry;
    if (horizontal) {
        geometry.groove = QRect(bounds.x() + inset, bounds.y(), groove, bounds.height());
        geometry.knob = QRect(bounds.x() + start, bounds.y(), knob, bounds.height());
    } else {
        geometry.groove = QRect(bounds.x(), bounds.y() + inset, bounds.width(), groove);
        geometry.knob = QRect(bounds.x(), bounds.y() + start, bounds.width(), knob);
    }
    return geometry;
}

} // namespace

SystemControlStyle& SystemControlStyle::shared() {
    // Made once and kept: the widgets given it keep a pointer to it.
    static auto* style = new SystemControlStyle();
    return *style;
}

SystemControlStyle::SystemControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor SystemControlStyle::accentColor(bool dark) {
    EnvironmentValues environment;
    environment.colorScheme = dark ? ColorScheme::dark : ColorScheme::light;
    auto accent = Color::accentColor().resolve(environment);
    return QColor::fromRgbF(accent.red, accent.green, accent.blue, accent.opacity);
}

int SystemControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollerExtent;
    // The bar lies over the content instead of beside it.
    case PM_ScrollView_ScrollBarOverlap:
        return scrollerExtent;
    case PM_ScrollView_ScrollBarSpacing:
        return 0;
    case PM_ScrollBarSliderMin:
        return knobMinimumLength;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return checkboxSide;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int SystemControlStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const {
    switch (hint) {
    // A click beside the knob scrolls to that place, as on the Mac.
    case SH_ScrollBar_LeftClickAbsolutePosition:
        return 1;
    case SH_ScrollBar_ContextMenu:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect SystemControlStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                         SubControl subControl, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    const auto geometry = scrollerGeometry(*bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect& groove = geometry.groove;
    const QRect& knob = geometry.knob;
    switch (subControl) {
    case SC_ScrollBarSlider:
        return knob;
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSubPage:
        return horizontal ? QRect(QPoint(groove.left(), groove.top()), QPoint(knob.left() - 1, groove.bottom()))
                          : QRect(QPoint(groove.left(), groove.top()), QPoint(groove.right(), knob.top() - 1));
    case SC_ScrollBarAddPage:
        return horizontal ? QRect(QPoint(knob.right() + 1, groove.top()), groove.bottomRight())
                          : QRect(QPoint(groove.left(), knob.bottom() + 1), groove.bottomRight());
    default:
        // No arrow buttons.
        return {};
    }
}

void SystemControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum) {
        return;
    }
    const auto scheme = drawnScheme(widget);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const bool active = (bar->state & (State_MouseOver | State_Sunken)) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (active) {
        // Under the pointer the bar shows its track, with a hairline towards the content.
        painter->fillRect(bar->rect, contentColor(scheme, 0.04));
        const QRect edge = horizontal ? QRect(bar->rect.left(), bar->rect.top(), bar->rect.width(), 1)
                                      : QRect(bar->rect.left(), bar->rect.top(), 1, bar->rect.height());
        painter->fillRect(edge, contentColor(scheme, 0.1));
    }
    // The knob keeps to the bar's trailing side at rest and grows towards the content under the pointer.
    const int thickness = active ? hoveredKnobThickness : knobThickness;
    const int margin = (scrollerExtent - hoveredKnobThickness) / 2;
    QRectF knob(scrollerGeometry(*bar).knob);
    if (horizontal) {
        knob.setTop(bar->rect.bottom() + 1 - margin - thickness);
        knob.setHeight(thickness);
    } else {
        knob.setLeft(bar->rect.right() + 1 - margin - thickness);
        knob.setWidth(thickness);
    }
    const double radius = thickness / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(knob, radius, radius);
    painter->fillPath(shape, contentColor(scheme, active ? 0.55 : 0.45));
    painter->restore();
}

void SystemControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const auto scheme = drawnScheme(widget);
    const bool dark = scheme == ColorScheme::dark;
    const bool on = (option->state & State_On) != 0;
    const bool mixed = (option->state & State_NoChange) != 0;
    const QRectF square = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!(option->state & State_Enabled)) {
        painter->setOpacity(painter->opacity() * 0.5);
    }
    QPainterPath shape;
    shape.addRoundedRect(square, checkboxCornerRadius, checkboxCornerRadius);
    if (on || mixed) {
        QColor fill = accentColor(dark);
        if (option->state & State_Sunken) {
            fill = fill.darker(115);
        }
        painter->fillPath(shape, fill);
        QPen mark(Qt::white, square.width() / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(mark);
        const double side = square.width();
        const QPointF origin = square.topLeft();
        if (mixed) {
            painter->drawLine(origin + QPointF(side * 0.28, side * 0.5), origin + QPointF(side * 0.72, side * 0.5));
        } else {
            const QPointF tick[] = {origin + QPointF(side * 0.25, side * 0.52), origin + QPointF(side * 0.43, side * 0.7),
                                    origin + QPointF(side * 0.75, side * 0.3)};
            painter->drawPolyline(tick, 3);
        }
    } else {
        painter->fillPath(shape, dark ? contentColor(ColorScheme::dark, 0.1) : QColor(Qt::white));
        painter->setPen(QPen(contentColor(scheme, dark ? 0.25 : 0.22), 1));
        painter->drawPath(shape);
    }
    painter->restore();
}

void SystemControlStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // The bar follows the pointer: it grows while the pointer is on it.
    if (qobject_cast<QScrollBar*>(widget)) {
        widget->setAttribute(Qt::WA_Hover);
    }
}

void useOverlayScrollIndicators(QAbstractScrollArea& scrollView) {
    for (QScrollBar* bar : {scrollView.verticalScrollBar(), scrollView.horizontalScrollBar()}) {
        bar->setStyle(&SystemControlStyle::shared());
    }
}

// MARK: - SwitchToggle

SwitchToggle::SwitchToggle(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto scheme = drawnScheme(this);
    const bool dark = scheme == ColorScheme::dark;
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const QRectF track = QRectF(0, (height() - trackHeight) / 2.0, trackWidth, trackHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    if (isChecked()) {
        QColor fill = SystemControlStyle::accentColor(dark);
        painter.fillPath(capsule, isDown() ? fill.darker(115) : fill);
    } else {
        painter.fillPath(capsule, contentColor(scheme, dark ? 0.15 : 0.09));
        painter.setPen(QPen(contentColor(scheme, dark ? 0.1 : 0.08), 1));
        painter.drawPath(capsule);
    }
    // The knob: white, a little inside the track, at the trailing end while on.
    const double diameter = track.height() - 3;
    const double inset = (track.height() - diameter) / 2;
    const double left = isChecked() ? track.right() - inset - diameter : track.left() + inset;
    const QRectF knob(left, track.top() + inset, diameter, diameter);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(isDown() ? QColor(240, 240, 240) : QColor(Qt::white));
    painter.drawEllipse(knob);
}

} // namespace SwiftUI
