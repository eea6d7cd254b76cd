#include "FigmaColorPicker/Views/PickerContentView.hpp"

#include "FigmaColorPicker/Views/ColorModelMenu.hpp"
#include "FigmaColorPicker/Views/DualAxisSlider.hpp"
#include "FigmaColorPicker/Views/InputViews.hpp"
#include "FigmaColorPicker/Views/PickerDrawing.hpp"
#include "FigmaColorPicker/Views/Slider.hpp"
#include "FigmaColorPicker/Views/TextEditingAids.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace FigmaColorPicker {

// The selector's visible label: the model's title and a small chevron; the anchor on top takes the clicks.
class ModelSelectorLabel final : public QWidget {
public:
    explicit ModelSelectorLabel(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(65, 28);
    }
    void setTitle(QString title) {
        title_ = std::move(title);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        bool dark = pickerColorScheme() == SwiftUI::ColorScheme::dark;
        QColor primary = dark ? Qt::white : Qt::black;
        QRectF area(rect());
        auto chevron = SwiftUI::symbolImage("chevron.down", 9, SwiftUI::FontWeight::semibold, primary);
        double chevronWidth = chevron.isNull() ? 9 : chevron.deviceIndependentSize().width();
        QRectF text = area.adjusted(8 + 4, 0, -8 - chevronWidth, 0);
        painter.setPen(primary);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title_);
        if (!chevron.isNull()) {
            auto size = chevron.deviceIndependentSize();
            painter.drawImage(QRectF(area.right() - 8 - size.width(), area.center().y() - size.height() / 2,
                                     size.width(), size.height()),
                              chevron);
        }
        // The outline over the selector, taking no clicks.
        auto outline = primary;
        outline.setAlphaF(0.13);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(roundedRectPath(area.adjusted(0.5, 0.5, -0.5, -0.5), 5.5));
    }

private:
    QString title_;
};

PickerContentView::PickerContentView(SwiftUI::Binding<NSColor> selection, QWidget* parent)
    : QWidget(parent), content_(PickerContent::make(std::move(selection))) {
    setFixedWidth(280);
    QFont font = this->font();
    font.setPointSizeF(12);
    setFont(font);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(18, 18, 18, 18);
    column_->setSpacing(16);

    // Row 2, the saturation field, is made for the model (below).
    auto* sliders = new QHBoxLayout();
    sliders->setSpacing(12);
    eyedropper_ = new SolidButton(this);
    eyedropper_->setObjectName(QStringLiteral("eyedropper"));
    eyedropper_->setAccessibleName(QStringLiteral("eyedropper"));
    // The symbol at 18 points in a 16 × 24 frame, the plate 8 points around it: 32 × 40.
    eyedropper_->setLabelFrame(QSizeF(16, 24));
    eyedropper_->setFixedSize(eyedropper_->sizeHint());
    SwiftUI::followEnvironment(*eyedropper_, [button = eyedropper_](const SwiftUI::EnvironmentValues& environment) {
        button->setLabelImage(SwiftUI::symbolImage("eyedropper", 18, SwiftUI::FontWeight::regular,
                                                   SwiftUI::contentColor(environment.colorScheme, 1)));
    });
    std::weak_ptr<PickerContent> weakContent = content_;
    QObject::connect(eyedropper_, &QAbstractButton::clicked, this, [weakContent] {
        if (auto content = weakContent.lock()) {
            content->startSampling();
        }
    });
    sliders->addWidget(eyedropper_, 0, Qt::AlignVCenter);
    auto* sliderColumn = new QVBoxLayout();
    sliderColumn->setSpacing(14);
    const auto& components = content_->components();
    hueSlider_ = new HueSlider(content_->channelBinding(ColorChannel::hue), components.colorSpace, this);
    auto opaque = components;
    opaque.alpha = 1;
    alphaSlider_ = new AlphaSlider(content_->channelBinding(ColorChannel::alpha), opaque.nsColor(), this);
    sliderColumn->addWidget(hueSlider_);
    sliderColumn->addWidget(alphaSlider_);
    sliders->addLayout(sliderColumn, 1);
    column_->addLayout(sliders);

    bottomRow_ = new QHBoxLayout();
    bottomRow_->setSpacing(12);
    auto* selector = new QWidget(this);
    selector->setFixedSize(65, 28);
    auto* stack = new QStackedLayout(selector);
    stack->setStackingMode(QStackedLayout::StackAll);
    auto* label = new ModelSelectorLabel(selector);
    modelMenu_ = new ColorModelMenu(
        SwiftUI::Binding<ColorModel>(
            [weakContent] {
                auto content = weakContent.lock();
                return content ? content->model() : ColorModel::hex;
            },
            [weakContent](ColorModel model) {
                if (auto content = weakContent.lock()) {
                    content->setModel(model);
                }
            }),
        selector);
    stack->addWidget(modelMenu_);
    stack->addWidget(label);
    label->raise();
    modelMenu_->raise();
    modelLabel_ = label;
    bottomRow_->addWidget(selector, 0, Qt::AlignVCenter);
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(32);
    bottom->setLayout(bottomRow_);
    bottomRow_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(bottom);

    // The editing shortcuts live as long as the content shows.
    shortcuts_ = new TextEditingShortcuts(this);

    renderObserving(this, [this] { render(); });
}

void PickerContentView::showEvent(QShowEvent* event) {
    content_->appear();
    QWidget::showEvent(event);
}

void PickerContentView::refresh() {
    content_->selectionChanged();
    render();
}

void PickerContentView::rebuildForModel(ColorModel model) {
    shownModel_ = model;
    auto channels = saturationFieldChannels(model);
    const auto& components = content_->components();
    delete saturationField_;
    if (model == ColorModel::hsl) {
        saturationField_ = new SaturationLightnessSlider(components.hue, content_->channelBinding(channels.horizontal),
                                                         content_->channelBinding(channels.vertical),
                                                         components.colorSpace, this);
    } else {
        saturationField_ = new SaturationBrightnessSlider(components.hue, content_->channelBinding(channels.horizontal),
                                                          content_->channelBinding(channels.vertical),
                                                          components.colorSpace, this);
    }
    saturationField_->setFixedHeight(242);
    column_->insertWidget(0, saturationField_);

    delete inputs_;
    auto binding = [this](ColorChannel channel) { return content_->channelBinding(channel); };
    switch (model) {
    case ColorModel::hex:
        inputs_ = new InputGroup({new HexInputGroupView(content_->hexColorBinding()),
                                  new PercentageInputView("Alpha", percentageBinding(binding(ColorChannel::alpha)))});
        break;
    case ColorModel::rgb:
        inputs_ = new RGBAInputGroup(binding(ColorChannel::red), binding(ColorChannel::green),
                                     binding(ColorChannel::blue), binding(ColorChannel::alpha));
        break;
    case ColorModel::hsl:
        inputs_ = new HSLAInputGroup(binding(ColorChannel::hue), binding(ColorChannel::hslSaturation),
                                     binding(ColorChannel::lightness), binding(ColorChannel::alpha));
        break;
    case ColorModel::hsb:
        inputs_ = new HSBAInputGroup(binding(ColorChannel::hue), binding(ColorChannel::saturation),
                                     binding(ColorChannel::brightness), binding(ColorChannel::alpha));
        break;
    }
    bottomRow_->addWidget(inputs_, 1, Qt::AlignVCenter);
}

void PickerContentView::render() {
    // Reading the content's observable state here is what redraws on its changes.
    auto model = content_->model();
    const auto& components = content_->components();
    bool sampling = content_->isSampling();
    if (shownModel_ != model) {
        rebuildForModel(model);
    }
    saturationField_->setHue(components.hue, components.colorSpace);
    hueSlider_->setColorSpace(components.colorSpace);
    auto opaque = components;
    opaque.alpha = 1;
    alphaSlider_->setColor(opaque.nsColor());
    eyedropper_->setEnabled(!sampling);
    modelMenu_->refresh();
    modelLabel_->setTitle(QString::fromStdString(title(model)));
    inputs_->refresh();
    update();
}

void PickerContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    bool dark = pickerColorScheme() == SwiftUI::ColorScheme::dark;
    painter.fillRect(rect(), pickerGrey(dark ? 0.17 : 0.98));
}

} // namespace FigmaColorPicker
