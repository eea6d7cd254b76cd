#pragma once

#include "Platform/SwiftUI/Binding.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"

#include <QWidget>

#include <cstdint>

class QLabel;
class QSlider;

namespace Deskloom {

// The row "Style", the variant number and a slider over the variants 1 to 19. The thumb shows only while the
// caller's flag is on. Main thread only.
class VariantSlider final : public QWidget {
public:
    static constexpr int minimumVariant = 1;
    static constexpr int maximumVariant = 19;

    VariantSlider(SwiftUI::Binding<Utils::LiquidGlassStyle> style, SwiftUI::Binding<bool> showSliderThumb,
                  QWidget* parent = nullptr);

    // The slider binding's reading and writing: a written value is rounded, halves away from zero, into the
    // style's variant; tint and scheme stay.
    double sliderValue() const;
    void setSliderValue(double value);

    // The style or the flag changed: show them.
    void reload();

    QLabel* numberLabel() const { return number_; }
    QSlider* slider() const { return slider_; }
    bool isThumbShown() const { return thumbShown_; }

private:
    SwiftUI::Binding<Utils::LiquidGlassStyle> style_;
    SwiftUI::Binding<bool> showSliderThumb_;
    QLabel* number_;
    QSlider* slider_;
    bool thumbShown_ = true;
};

} // namespace Deskloom
