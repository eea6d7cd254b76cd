#include "Deskloom/Settings/VariantSlider.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace Deskloom {

// MARK: - MonospacedDigitsLabel

double MonospacedDigitsLabel::digitAdvance(const QFont& font) {
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    }
    return widest;
}

QSize MonospacedDigitsLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double cell = digitAdvance(font());
    double width = 0;
    for (QChar character : text()) {
        width += character.isDigit() ? cell : metrics.horizontalAdvance(character);
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height())));
}

void MonospacedDigitsLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetricsF metrics(font());
    const double cell = digitAdvance(font());
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    double x = 0;
    for (QChar character : text()) {
        const double advance = metrics.horizontalAdvance(character);
        if (character.isDigit()) {
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(character));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), QString(character));
            x += advance;
        }
    }
}

// MARK: - VariantSliderControl

void VariantSliderControl::setThumbOpacity(double opacity) {
    if (opacity != thumbOpacity_) {
        thumbOpacity_ = opacity;
        update();
    }
}

QRect VariantSliderControl::thumbRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void VariantSliderControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The track, then the thumb over it at its opacity.
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (thumbOpacity_ > 0) {
        painter.setOpacity(std::clamp(thumbOpacity_, 0.0, 1.0));
        option.subControls = QStyle::SC_SliderHandle;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    }
}

// MARK: - VariantSlider

VariantSlider::VariantSlider(SwiftUI::Binding<Utils::LiquidGlassStyle> style, SwiftUI::Binding<bool> showSliderThumb,
                             QWidget* parent)
    : QWidget(parent), style_(std::move(style)), showSliderThumb_(std::move(showSliderThumb)),
      thumbFrames_([this](double now) { return thumbOpacity_.isMoving(now); },
                   [this] { slider_->setThumbOpacity(thumbOpacity()); }) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* label = new QHBoxLayout;
    label->setSpacing(2);
    QFont font = this->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    auto* title = new QLabel(QString::fromStdString(Foundation::localizedString("Style")), this);
    title->setFont(font);
    number_ = new MonospacedDigitsLabel(this);
    number_->setFont(font);
    // A fixed frame, so the row does not shift while the number changes.
    number_->setFixedWidth(26);
    label->addWidget(title);
    label->addWidget(number_);
    row->addLayout(label);
    slider_ = new VariantSliderControl(this);
    slider_->setRange(minimumVariant, maximumVariant);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    row->addWidget(slider_, 1);
    // The row's tint is the primary colour of the scheme it is drawn in: the track's filled part takes it.
    SwiftUI::followEnvironment(*slider_, [slider = slider_](const SwiftUI::EnvironmentValues& environment) {
        const auto primary = SwiftUI::Color::primary().resolve(environment);
        const QColor tint = QColor::fromRgbF(primary.red, primary.green, primary.blue, primary.opacity);
        QPalette colours = slider->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            colours.setColor(group, QPalette::Highlight, tint);
        }
        slider->setPalette(colours);
    });
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (value != static_cast<int>(sliderValue())) {
            setSliderValue(value);
        }
    });
    thumbShown_ = showSliderThumb_.get();
    thumbOpacity_.jump(thumbShown_ ? 1 : 0);
    slider_->setThumbOpacity(thumbOpacity());
    reload();
}

double VariantSlider::sliderValue() const { return static_cast<double>(style_.get().variant); }

void VariantSlider::setSliderValue(double value) {
    auto style = style_.get();
    style.variant = static_cast<std::int64_t>(std::round(value));
    style_.set(style);
    reload();
}

double VariantSlider::thumbOpacity() const { return thumbOpacity_.value(CACurrentMediaTime()); }

void VariantSlider::reload() {
    auto variant = style_.get().variant;
    number_->setText(QString::fromStdString(Foundation::localizedFormat("%lld", {variant})));
    if (slider_->value() != variant) {
        QSignalBlocker blocker(slider_);
        slider_->setValue(static_cast<int>(variant));
    }
    bool show = showSliderThumb_.get();
    if (show != thumbShown_) {
        thumbShown_ = show;
        // The track stays; the thumb fades on its spring.
        thumbOpacity_.animate(show ? 1 : 0, CACurrentMediaTime(), SwiftUI::Timing::of(thumbSpring));
        thumbFrames_.update();
        slider_->setThumbOpacity(thumbOpacity());
    }
}

} // namespace Deskloom
