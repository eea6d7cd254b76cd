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
// in the dark scheme (enabled or not). The scheme is the content's environment: its widgets without colours of
// their own take the scheme's text colours, and views under it that keep colours hear the change
// (`SwiftUI::onColorSchemeChange`).
class HoverViewModifier final : public QObject {
public:
    HoverViewModifier(QWidget* content, bool enable, HoverShape shape);

    bool isHovered() const { return hover_; }
    // The surrounding scheme (read from where the content is placed unless set).
    SwiftUI::ColorScheme colorScheme() const;
    void setColorScheme(std::optional<SwiftUI::ColorScheme> scheme);
    // Whether the fill is drawn (a row that is selected has none).
    void setEnable(bool enable);
    // What is drawn now: the fill behind the content (none without one) and the content's scheme.
    std::optional<QColor> currentFill() const;
    SwiftUI::ColorScheme contentColorScheme() const;

    // The light scheme's accent: the fill in the light appearance.
    static QColor accentColor();
    static QColor quaternaryFill();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHover(bool hover);
    void applyContentScheme();
    void applyContentPalette(SwiftUI::ColorScheme scheme);

    QPointer<QWidget> content_;
    bool hover_ = false;
    bool enable_;
    HoverShape shape_;
    std::optional<SwiftUI::ColorScheme> colorScheme_;
    // The content's text colours are this modifier's once it was hovered: they follow its scheme from then on.
    bool setsPalette_ = false;
};

// `view.modifier(HoverViewModifier(enable:shape:))`; returns the modifier (owned by the widget).
HoverViewModifier* hoverViewModifier(QWidget* content, bool enable, HoverShape shape);
// `HoverButtonStyle`: the label highlighted under the pointer; pressing it shows nothing.
HoverViewModifier* applyHoverButtonStyle(QAbstractButton* button, bool enable, HoverShape shape);

} // namespace Utils
