#include "Deskloom/Settings/VariantSlider.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <cmath>

namespace Deskloom {

VariantSlider::VariantSlider(SwiftUI::Binding<Utils::LiquidGlassStyle> style, SwiftUI::Binding<bool> showSliderThumb,
                             QWidget* parent)
    : QWidget(parent), style_(std::move(style)), showSliderThumb_(std::move(showSliderThumb)) {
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
    number_ = new QLabel(this);
    number_->setFont(font);
    // A fixed frame, so the row does not shift while the number changes.
    number_->setFixedWidth(26);
    number_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->addWidget(title);
    label->addWidget(number_);
    row->addLayout(label);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(minimumVariant, maximumVariant);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    row->addWidget(slider_, 1);
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (value != static_cast<int>(sliderValue())) {
            setSliderValue(value);
        }
    });
    reload();
}

double VariantSlider::sliderValue() const { return static_cast<double>(style_.get().variant); }

void VariantSlider::setSliderValue(double value) {
    auto style = style_.get();
    style.variant = static_cast<std::int64_t>(std::round(value));
    style_.set(style);
    reload();
}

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
        // The track stays; only the handle goes.
        slider_->setStyleSheet(show ? QString() : QStringLiteral("QSlider::handle:horizontal { background: transparent; "
                                                                 "border: none; width: 0px; margin: 0px; }"));
    }
}

} // namespace Deskloom
