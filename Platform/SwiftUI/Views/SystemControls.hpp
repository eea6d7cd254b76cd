#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QProxyStyle>

class QAbstractScrollArea;

namespace SwiftUI {

// How the system draws the controls the framework puts up for a scroll view's indicators and for a checkbox-style
// toggle, where the widget toolkit's own style draws something else: overlay scroll bars (a thin rounded knob over
// the content, no arrow buttons, no track until the pointer is on it; they take no room from the content) and the
// rounded, accent-filled checkbox. Colours follow the colour scheme of the widget drawn. One instance serves every
// control it is given to; main thread only.
class SystemControlStyle final : public QProxyStyle {
public:
    static SystemControlStyle& shared();

    // Scroll bars: the room the bar lies in over the content, and the knob's thickness at rest and under the pointer.
    static constexpr int scrollerExtent = 12;
    static constexpr int knobThickness = 6;
    static constexpr int hoveredKnobThickness = 8;
    static constexpr int knobMinimumLength = 20;
    // The checkbox square's side and corner radius.
    static constexpr int checkboxSide = 14;
    static constexpr double checkboxCornerRadius = 3.5;

    // The system accent in a scheme, as controls fill with it.
    static QColor accentColor(bool dark);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

private:
    SystemControlStyle();
};

// Gives a scroll view the system's overlay scroll bars (both of its bars).
void useOverlayScrollIndicators(QAbstractScrollArea& scrollView);

// A toggle in the switch style: a capsule track, filled with the accent while on, with a round white knob at its
// leading (off) or trailing (on) end. Clicking it anywhere flips it. It shows no label; its accessible name says
// what it switches.
class SwitchToggle final : public QAbstractButton {
public:
    static constexpr int trackWidth = 38;
    static constexpr int trackHeight = 22;

    explicit SwitchToggle(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {trackWidth, trackHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

} // namespace SwiftUI
