#include "Workspace/StashViews/StashBorderedButton.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

double borderedButtonPadding(StashBorderedButton::ControlSize size) {
    return size == StashBorderedButton::ControlSize::small ? 7 : 10;
}

double borderedButtonRadius(StashBorderedButton::ControlSize size) {
    return size == StashBorderedButton::ControlSize::small ? 5 : 6;
}

} // namespace

StashBorderedButton::StashBorderedButton(const QString& title, ControlSize size, QWidget* parent)
    : QPushButton(title, parent), size_(size),
      ticker_([this](double now) { return fade_.isMoving(now); }, [this] { update(); }) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(size_ == ControlSize::small ? smallHeight : regularHeight);
    // Drawn again in the scheme its window shows.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
}

void StashBorderedButton::setSymbol(const std::string& name, double pointSize, SwiftUI::FontWeight weight) {
    symbolName_ = name;
    symbolSize_ = pointSize;
    symbolWeight_ = weight;
    updateGeometry();
    update();
}

void StashBorderedButton::setLabel(const QString& title, const std::string& symbolName,
                                   std::optional<SwiftUI::Timing> timing) {
    if (title == text() && symbolName == symbolName_) {
        return;
    }
    previousTitle_ = text();
    previousSymbol_ = symbolName_;
    symbolName_ = symbolName;
    setText(title);
    fade_.jump(timing ? 0 : 1);
    fade_.animate(1, CACurrentMediaTime(), timing);
    ticker_.update();
    updateGeometry();
    update();
}

double StashBorderedButton::labelFade() const { return std::clamp(fade_.value(CACurrentMediaTime()), 0.0, 1.0); }

StashButtonLabel StashBorderedButton::previousLabel(SwiftUI::ColorScheme scheme) const {
    StashButtonLabel label;
    if (!previousSymbol_.empty()) {
        label.symbol =
            SFSymbols::symbolPixmap(previousSymbol_, scheme, symbolSize_, SwiftUI::Color::primary(), symbolWeight_);
    }
    label.text = previousTitle_;
    label.font = font();
    label.spacing = 4;
    return label;
}

StashButtonLabel StashBorderedButton::label(SwiftUI::ColorScheme scheme) const {
    StashButtonLabel label;
    if (!symbolName_.empty()) {
        label.symbol =
            SFSymbols::symbolPixmap(symbolName_, scheme, symbolSize_, SwiftUI::Color::primary(), symbolWeight_);
    }
    label.text = text();
    label.font = font();
    label.spacing = 4;
    return label;
}

QRectF StashBorderedButton::symbolRect() const {
    const auto drawn = label(SwiftUI::environment(*this).colorScheme);
    if (drawn.symbol.isNull()) {
        return {};
    }
    const QSizeF size = drawn.symbol.deviceIndependentSize();
    const double left = width() / 2.0 - drawn.width() / 2;
    return {QPointF(left, height() / 2.0 - size.height() / 2), size};
}

QRectF StashBorderedButton::titleRect() const {
    const auto drawn = label(SwiftUI::environment(*this).colorScheme);
    if (drawn.text.isEmpty()) {
        return {};
    }
    const double textWidth = QFontMetricsF(drawn.font).horizontalAdvance(drawn.text);
    const double right = width() / 2.0 + drawn.width() / 2;
    return {QPointF(right - textWidth, 0), QSizeF(textWidth, height())};
}

QSize StashBorderedButton::sizeHint() const {
    const auto drawn = label(SwiftUI::environment(*this).colorScheme);
    const int labelWidth = static_cast<int>(std::ceil(drawn.width() + 2 * borderedButtonPadding(size_)));
    return {std::max(labelWidth, size_ == ControlSize::small ? smallHeight : regularHeight),
            size_ == ControlSize::small ? smallHeight : regularHeight};
}

void StashBorderedButton::paintEvent(QPaintEvent*) {
    const auto scheme = SwiftUI::environment(*this).colorScheme;
    const bool dark = scheme == SwiftUI::ColorScheme::dark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const double radius = borderedButtonRadius(size_);
    QPainterPath bezel;
    bezel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A light bezel on a light panel, a translucent lighter one on a dark panel; darker while pressed.
    QColor fill = dark ? SwiftUI::contentColor(scheme, isDown() ? 0.26 : 0.16) : QColor(255, 255, 255);
    if (!dark && isDown()) {
        fill = fill.darker(112);
    }
    painter.fillPath(bezel, fill);
    painter.setPen(QPen(SwiftUI::contentColor(scheme, dark ? 0.1 : 0.16), 1));
    painter.drawPath(bezel);
    const QColor ink = SFSymbols::symbolQColor(SwiftUI::Color::primary(), scheme);
    const double fade = labelFade();
    if (fade < 1) {
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - fade));
        previousLabel(scheme).paint(painter, QRectF(rect()), ink);
        painter.restore();
        painter.setOpacity(painter.opacity() * fade);
    }
    label(scheme).paint(painter, QRectF(rect()), ink);
}

} // namespace Workspace
