#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <vector>

class QPainter;

namespace FigmaColorPicker {

// The grey checkerboard behind translucent colours: `numberOfRows` squares fit the height, as many columns as
// fit the width (rounded half away from zero), the top-left square in the darker grey. It reads the appearance
// when it draws.
class CheckerBoardBackground : public QWidget {
public:
    explicit CheckerBoardBackground(std::int64_t numberOfRows, QWidget* parent = nullptr);

    std::int64_t numberOfRows() const { return numberOfRows_; }

    // The squares in the second grey for a canvas of `size`: none when there are no rows or no height.
    static std::vector<QRectF> squares(QSizeF size, std::int64_t numberOfRows);
    // Draws the board into `rect`.
    static void paint(QPainter& painter, const QRectF& rect, std::int64_t numberOfRows, SwiftUI::ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t numberOfRows_;
};

} // namespace FigmaColorPicker
