#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace Utils {

// The outline of a highlight, for a rectangle.
using HoverShape = std::function<QPainterPath(const QRectF&)>;
HoverShape roundedRectangleShape(double cornerRadius);

// The menu-style hover highlight: while the pointer is over the content, its shape is filled behind it (the
// accent colour in the light scheme, the quaternary fill in the dark one) when enabled, and the content is drawn
// in the dark scheme (enabled or not).
class HoverViewModifier final : public QObject {
public:
    HoverViewModifier(QWidget* content, bool enable, HoverShape shape);

    bool isHovered() const { return hover_; }
    // The surrounding scheme (read from the window's appearance unless set).
    SwiftUI::ColorScheme colorScheme() const;
    void setColorScheme(std::optional<SwiftUI::ColorScheme> scheme);
    // What is drawn now: the fill behind the content (none without one) and the content's scheme.
    std::optional<QColor> currentFill() const;
    SwiftUI::ColorScheme contentColorScheme() const;

    static QColor accentColor();
    static QColor quaternaryFill();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHover(bool hover);
    void applyContentScheme();

    QPointer<QWidget> content_;
    bool hover_ = false;
    bool enable_;
    HoverShape shape_;
    std::optional<SwiftUI::ColorScheme> colorScheme_;
};

// `view.modifier(HoverViewModifier(enable:shape:))`; returns the modifier (owned by the widget).
HoverViewModifier* hoverViewModifier(QWidget* content, bool enable, HoverShape shape);
// `HoverButtonStyle`: the label highlighted under the pointer; pressing it shows nothing.
HoverViewModifier* applyHoverButtonStyle(QAbstractButton* button, bool enable, HoverShape shape);

} // namespace Utils
