#include "Utils/Views/HoverViewModifier.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>

namespace Utils {

namespace {

// The button look without a bezel or a pressed state: its whole label (icon and title, as the button lays them out)
// in the colours of the scheme it is drawn in.
class HoverButtonLabelPainter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) {
            return false;
        }
        auto* button = static_cast<QAbstractButton*>(watched);
        QStyleOptionButton option;
        option.initFrom(button);
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_HasFocus);
        option.features = QStyleOptionButton::Flat;
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QPainter painter(button);
        button->style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, button);
        return true;
    }
};

} // namespace

HoverShape roundedRectangleShape(double cornerRadius) {
    return [cornerRadius](const QRectF& rect) {
        QPainterPath path;
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
        return path;
    };
}

QColor HoverViewModifier::accentColor() { return SwiftUI::SystemControlStyle::accentColor(false); }
QColor HoverViewModifier::quaternaryFill() { return QColor(255, 255, 255, 26); }

HoverViewModifier::HoverViewModifier(QWidget* content, bool enable, HoverShape shape)
    : QObject(content), content_(content), enable_(enable), shape_(std::move(shape)) {
    content->setAttribute(Qt::WA_Hover);
    content->installEventFilter(this);
    SwiftUI::onColorSchemeChange(*content, [this](SwiftUI::ColorScheme scheme) { applyContentPalette(scheme); }, this);
}

SwiftUI::ColorScheme HoverViewModifier::colorScheme() const {
    if (colorScheme_) {
        return *colorScheme_;
    }
    // The scheme where the content is placed, not the one this modifier gives it.
    if (auto* parent = content_ ? content_->parentWidget() : nullptr) {
        return SwiftUI::environment(*parent).colorScheme;
    }
    auto window = content_ ? WidgetWindowContent::windowOfWidget(content_) : nullptr;
    auto appearance = window ? window->effectiveAppearance() : NSApplication::shared().effectiveAppearance();
    return appearance && appearance->bestMatchFromAppearancesWithNames(
                             {NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) == NSAppearanceNameDarkAqua
               ? SwiftUI::ColorScheme::dark
               : SwiftUI::ColorScheme::light;
}

void HoverViewModifier::setColorScheme(std::optional<SwiftUI::ColorScheme> scheme) {
    colorScheme_ = scheme;
    applyContentScheme();
}

void HoverViewModifier::setEnable(bool enable) {
    if (enable_ != enable) {
        enable_ = enable;
        if (content_) {
            content_->update();
        }
    }
}

std::optional<QColor> HoverViewModifier::currentFill() const {
    if (!enable_ || !hover_) {
        return std::nullopt;
    }
    // The surrounding scheme decides, not the dark one imposed on the content.
    return colorScheme() == SwiftUI::ColorScheme::dark ? quaternaryFill() : accentColor();
}

SwiftUI::ColorScheme HoverViewModifier::contentColorScheme() const {
    return hover_ ? SwiftUI::ColorScheme::dark : colorScheme();
}

void HoverViewModifier::setHover(bool hover) {
    if (hover_ == hover) {
        return;
    }
    hover_ = hover;
    applyContentScheme();
}

void HoverViewModifier::applyContentScheme() {
    if (!content_) {
        return;
    }
    // Dark while hovered; otherwise the scheme set here, else the one around (nothing set).
    std::optional<SwiftUI::ColorScheme> imposed = hover_ ? SwiftUI::ColorScheme::dark : colorScheme_;
    SwiftUI::setEnvironmentValue(*content_, SwiftUI::colorSchemeEnvironmentKey,
                                 imposed ? QVariant(static_cast<int>(*imposed)) : QVariant());
    if (hover_ || colorScheme_) {
        applyContentPalette(contentColorScheme());
    }
    content_->update();
}

void HoverViewModifier::applyContentPalette(SwiftUI::ColorScheme scheme) {
    if (!content_ || (!hover_ && !setsPalette_ && !colorScheme_)) {
        return;
    }
    setsPalette_ = true;
    const auto system = WidgetWindowContent::systemPalette(*NSAppearance::appearanceNamed(
        scheme == SwiftUI::ColorScheme::dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua));
    QPalette palette = content_->palette();
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::PlaceholderText}) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, system.color(group, role));
        }
    }
    content_->setPalette(palette);
}

bool HoverViewModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched != content_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter: setHover(true); break;
    case QEvent::Leave:
    case QEvent::HoverLeave: setHover(false); break;
    case QEvent::Paint:
        // Behind the content: painted before the content paints itself.
        if (auto fill = currentFill()) {
            QPainter painter(content_);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape_(QRectF(content_->rect())), *fill);
        }
        break;
    default: break;
    }
    return false;
}

HoverViewModifier* hoverViewModifier(QWidget* content, bool enable, HoverShape shape) {
    return new HoverViewModifier(content, enable, std::move(shape));
}

HoverViewModifier* applyHoverButtonStyle(QAbstractButton* button, bool enable, HoverShape shape) {
    // Filters run last installed first: the modifier's fill, then this label over it.
    button->installEventFilter(new HoverButtonLabelPainter(button));
    return hoverViewModifier(button, enable, std::move(shape));
}

} // namespace Utils
