#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QFont>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace Workspace {

// The stash's dashed border as a pen: the accent stroke of the scheme, with the theme's width, caps, joins and dash.
QPen stashDashedBorderPen(SwiftUI::ColorScheme scheme);
// Gives a view and its children the scheme's primary colour for their texts.
void applyStashTextColors(QWidget& view, SwiftUI::ColorScheme scheme);

// A button's one-line label, laid out in a row: an optional leading symbol, the text, and an optional trailing
// text in a font and opacity of its own; `spacing` points between the parts present. It keeps its full width.
struct StashButtonLabel {
    QPixmap symbol;
    QString text;
    QFont font;
    QString trailingText;
    QFont trailingFont;
    double trailingOpacity = 1;
    double spacing = 4;

    double width() const;
    // Centred in `bounds`; the text parts in `color`, the symbol as drawn.
    void paint(QPainter& painter, const QRectF& bounds, const QColor& color) const;
};

// The rounded block behind a stash field or list (corner radius 8): `fill` at `darkOpacity` in the dark colour
// scheme and `lightOpacity` in the light one, with a 1-point border inside its edge in the primary colour at
// `borderOpacity`. The scheme is read from the environment each time it is drawn, so it follows the appearance.
class StashFieldBackground final : public QWidget {
public:
    StashFieldBackground(SwiftUI::Color fill, double darkOpacity, double lightOpacity, double borderOpacity,
                         QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwiftUI::Color fill_;
    double darkOpacity_;
    double lightOpacity_;
    double borderOpacity_;
};

} // namespace Workspace
