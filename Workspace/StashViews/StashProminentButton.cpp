#include "Workspace/StashViews/StashProminentButton.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Stash/StashTheme.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

double prominentButtonPadding(StashProminentButton::ControlSize size) {
    switch (size) {
    case StashProminentButton::ControlSize::small:
        return 8;
    case StashProminentButton::ControlSize::large:
        return 14;
    case StashProminentButton::ControlSize::regular:
        break;
    }
    return 12;
}

double prominentButtonRadius(StashProminentButton::ControlSize size) {
    switch (size) {
    case StashProminentButton::ControlSize::small:
        return 5;
    case StashProminentButton::ControlSize::large:
        return 7;
    case StashProminentButton::ControlSize::regular:
        break;
    }
    return 6;
}

constexpr int largeButtonHeight = 28;

// The label's pixels, symbol included, in one colour.
QPixmap tinted(const QPixmap& symbol, const QColor& color) {
    QPixmap result(symbol.size());
    result.setDevicePixelRatio(symbol.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, symbol);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), symbol.deviceIndependentSize()), color);
    return result;
}

} // namespace

StashProminentButton::StashProminentButton(const QString& title, ControlSize size, QWidget* parent)
    : QPushButton(title, parent), size_(size), tint_(StashTheme::amber()),
      ticker_([this](double now) { return fade_.isMoving(now); }, [this] { update(); }) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (size_ == ControlSize::small) {
        QFont small = font();
        small.setPixelSize(11);
        setFont(small);
    }
    // The disabled look is the appearance's.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
}

void StashProminentButton::setTitle(const QString& title, std::optional<SwiftUI::Timing> timing) {
    if (title == text()) {
        return;
    }
    previousTitle_ = text();
    setText(title);
    fade_.jump(timing ? 0 : 1);
    fade_.animate(1, CACurrentMediaTime(), timing);
    ticker_.update();
}

double StashProminentButton::titleFade() const { return std::clamp(fade_.value(CACurrentMediaTime()), 0.0, 1.0); }

void StashProminentButton::setTint(SwiftUI::Color tint) {
    tint_ = std::move(tint);
    update();
}

void StashProminentButton::setSymbolName(const std::string& name, double pointSize, SwiftUI::FontWeight weight) {
    // White whatever the scheme: the symbol sits on the tint.
    symbol_ = SFSymbols::symbolPixmap(name, SwiftUI::ColorScheme::light, pointSize, SwiftUI::Color::white(), weight);
    updateGeometry();
    update();
}

void StashProminentButton::setTrailingText(const QString& text, const QFont& font, double opacity) {
    trailing_.trailingText = text;
    trailing_.trailingFont = font;
    trailing_.trailingOpacity = opacity;
    updateGeometry();
    update();
}

StashButtonLabel StashProminentButton::label() const {
    StashButtonLabel label = trailing_;
    label.symbol = symbol_;
    label.text = text();
    label.font = font();
    return label;
}

QColor StashProminentButton::fillColor() const {
    if (!isEnabled()) {
        return SwiftUI::contentColor(SwiftUI::environment(*this).colorScheme, 0.1);
    }
    const QColor tint = SFSymbols::symbolQColor(tint_, SwiftUI::ColorScheme::light);
    return isDown() && isEnabled() ? tint.darker(115) : tint;
}

QColor StashProminentButton::labelColor() const {
    if (!isEnabled()) {
        return SwiftUI::contentColor(SwiftUI::environment(*this).colorScheme, 0.25);
    }
    return Qt::white;
}

QSize StashProminentButton::sizeHint() const {
    const QSize standard = QPushButton::sizeHint();
    const int labelWidth = static_cast<int>(std::ceil(label().width() + 2 * prominentButtonPadding(size_)));
    const int height = size_ == ControlSize::large ? std::max(standard.height(), largeButtonHeight) : standard.height();
    return {std::max(standard.width(), labelWidth), height};
}

void StashProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = prominentButtonRadius(size_);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fillColor());
    auto shown = label();
    if (!isEnabled() && !shown.symbol.isNull()) {
        shown.symbol = tinted(shown.symbol, labelColor());
    }
    const double fade = titleFade();
    if (fade < 1) {
        StashButtonLabel previous = shown;
        previous.text = previousTitle_;
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - fade));
        previous.paint(painter, QRectF(rect()), labelColor());
        painter.restore();
        painter.setOpacity(painter.opacity() * fade);
    }
    shown.paint(painter, QRectF(rect()), labelColor());
}

} // namespace Workspace
