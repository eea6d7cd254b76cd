#include "FigmaColorPicker/Views/CheckerBoardBackground.hpp"

#include "FigmaColorPicker/Views/PickerDrawing.hpp"

#include <QPainter>

#include <cmath>

namespace FigmaColorPicker {

CheckerBoardBackground::CheckerBoardBackground(std::int64_t numberOfRows, QWidget* parent)
    : QWidget(parent), numberOfRows_(numberOfRows) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::vector<QRectF> CheckerBoardBackground::squares(QSizeF size, std::int64_t numberOfRows) {
    std::vector<QRectF> result;
    // No height leaves no square size to count columns with: only the base grey shows.
    if (numberOfRows <= 0 || size.height() <= 0) {
        return result;
    }
    double side = size.height() / static_cast<double>(numberOfRows);
    auto columns = std::llround(size.width() / side);
    for (std::int64_t row = 0; row < numberOfRows; ++row) {
        for (std::int64_t column = 0; column < columns; ++column) {
            if ((row + column) % 2 == 0) {
                result.emplace_back(static_cast<double>(column) * side, static_cast<double>(row) * side, side, side);
            }
        }
    }
    return result;
}

void CheckerBoardBackground::paint(QPainter& painter, const QRectF& rect, std::int64_t numberOfRows,
                                   SwiftUI::ColorScheme scheme) {
    bool dark = scheme == SwiftUI::ColorScheme::dark;
    painter.fillRect(rect, pickerGrey(dark ? 0.19 : 0.95));
    auto second = pickerGrey(dark ? 0.26 : 0.8);
    for (const auto& square : squares(rect.size(), numberOfRows)) {
        painter.fillRect(square.translated(rect.topLeft()), second);
    }
}

void CheckerBoardBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), numberOfRows_, pickerColorScheme());
}

} // namespace FigmaColorPicker
