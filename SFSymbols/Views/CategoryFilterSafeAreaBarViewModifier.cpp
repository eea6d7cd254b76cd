#include "SFSymbols/Views/CategoryFilterSafeAreaBarViewModifier.hpp"

#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace SFSymbols {

namespace {

// The platform's default padding around a bar's content.
constexpr int safeAreaBarPadding = 8;

// The ultra-thin material: a faint translucent fill of the scheme it is drawn in, as the search field's.
class UltraThinMaterial : public QWidget {
public:
    explicit UltraThinMaterial(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) {
            auto colours = palette();
            colours.setColor(QPalette::Window, scheme == SwiftUI::ColorScheme::dark
                                                   ? QColor::fromRgbF(0.2, 0.2, 0.2, 0.7)
                                                   : QColor::fromRgbF(0.96, 0.96, 0.96, 0.7));
            setPalette(colours);
        });
    }
};

} // namespace

CategoryFilterSafeAreaBarViewModifier::CategoryFilterSafeAreaBarViewModifier(QWidget* content,
                                                                             QWidget* barContent,
                                                                             bool isEnabled, QWidget* parent)
    : QWidget(parent), content_(content), barContent_(barContent),
      fadeTicker_([this](double now) { return opacity_.isMoving(now); }, [this] { fadeFrame(); }) {
    safeAreaBar_ = Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_, 1);
    if (safeAreaBar_) {
        // Over the content, which scrolls beneath it.
        holder_ = new QWidget(this);
        auto* padded = new QVBoxLayout(holder_);
        padded->setContentsMargins(safeAreaBarPadding, 0, safeAreaBarPadding, safeAreaBarPadding);
        padded->addWidget(barContent_);
    } else {
        holder_ = new UltraThinMaterial(this);
        auto* stack = new QVBoxLayout(holder_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        divider_ = new QFrame(holder_);
        divider_->setFrameShape(QFrame::HLine);
        divider_->setFrameShadow(QFrame::Plain);
        divider_->setFixedHeight(1);
        // A hairline in the separator colour of the scheme, not the text colour.
        SwiftUI::onColorSchemeChange(*divider_, [divider = divider_](SwiftUI::ColorScheme scheme) {
            auto colours = divider->palette();
            colours.setColor(QPalette::WindowText, SymbolSurfaceColors::of(scheme).separator);
            divider->setPalette(colours);
        });
        stack->addWidget(divider_);
        auto* padded = new QVBoxLayout;
        padded->setContentsMargins(safeAreaBarPadding, safeAreaBarPadding, safeAreaBarPadding,
                                   safeAreaBarPadding);
        padded->addWidget(barContent_);
        stack->addLayout(padded);
        layout->addWidget(holder_);
    }
    // Drawn at the fade's value when it paints.
    holder_->setGraphicsEffect(new SymbolFadeEffect([this] { return barOpacity(); }, holder_));
    // As first shown: no fade.
    enabled_ = isEnabled;
    opacity_.jump(isEnabled ? 1 : 0);
    fadeFrame();
}

QWidget* CategoryFilterSafeAreaBarViewModifier::bar() const {
    return enabled_ ? holder_ : nullptr;
}

void CategoryFilterSafeAreaBarViewModifier::setBarEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    opacity_.animate(enabled ? 1 : 0, CACurrentMediaTime(),
                     SwiftUI::Timing::of(SwiftUI::Curve::linear(fadeDuration)));
    fadeFrame();
    fadeTicker_.update();
}

double CategoryFilterSafeAreaBarViewModifier::barOpacity() const {
    return std::clamp(opacity_.value(CACurrentMediaTime()), 0.0, 1.0);
}

void CategoryFilterSafeAreaBarViewModifier::fadeFrame() {
    const double shown = barOpacity();
    holder_->update();
    // Faded out, it leaves; while it fades it keeps its place.
    holder_->setVisible(enabled_ || shown > 0);
    placeBar();
}

void CategoryFilterSafeAreaBarViewModifier::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

void CategoryFilterSafeAreaBarViewModifier::placeBar() {
    if (!safeAreaBar_ || !holder_->isVisibleTo(this)) {
        return;
    }
    int barHeight = holder_->sizeHint().height();
    holder_->setGeometry(0, height() - barHeight, width(), barHeight);
    holder_->raise();
}

} // namespace SFSymbols
