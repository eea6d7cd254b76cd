#pragma once

#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <cstdint>

namespace Deskloom {

// A text whose digits all take the widest digit's advance, each centred in it: a number that changes does not
// move the characters around it.
class MonospacedDigitsLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // The advance every digit takes in `font`.
    static double digitAdvance(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The slider of the variant row: its track as the style draws it, its thumb at the opacity the row gives it.
class VariantSliderControl final : public QSlider {
public:
    explicit VariantSliderControl(QWidget* parent = nullptr) : QSlider(Qt::Horizontal, parent) {}

    void setThumbOpacity(double opacity);
    double thumbOpacity() const { return thumbOpacity_; }
    // Where the thumb is drawn, in the slider's coordinates.
    QRect thumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double thumbOpacity_ = 1;
};

// The row "Style", the variant number and a slider over the variants 1 to 19, tinted in the primary colour. The
// thumb fades in and out on a spring as the caller's flag turns on and off. Main thread only.
class VariantSlider final : public QWidget {
public:
    static constexpr int minimumVariant = 1;
    static constexpr int maximumVariant = 19;
    static constexpr SwiftUI::Spring thumbSpring{0.25, 1.0, 0};

    VariantSlider(SwiftUI::Binding<Utils::LiquidGlassStyle> style, SwiftUI::Binding<bool> showSliderThumb,
                  QWidget* parent = nullptr);

    // The slider binding's reading and writing: a written value is rounded, halves away from zero, into the
    // style's variant; tint and scheme stay.
    double sliderValue() const;
    void setSliderValue(double value);

    // The style or the flag changed: show them.
    void reload();

    QLabel* numberLabel() const { return number_; }
    VariantSliderControl* slider() const { return slider_; }
    // Whether the thumb is shown, or on its way in.
    bool isThumbShown() const { return thumbShown_; }
    // The thumb's opacity now, on its spring.
    double thumbOpacity() const;

private:
    SwiftUI::Binding<Utils::LiquidGlassStyle> style_;
    SwiftUI::Binding<bool> showSliderThumb_;
    MonospacedDigitsLabel* number_;
    VariantSliderControl* slider_;
    bool thumbShown_ = false;
    SwiftUI::MotionValue thumbOpacity_{0};
    SwiftUI::MotionTicker thumbFrames_;
};

} // namespace Deskloom
