#include "Deskloom/Settings/ColorPickerCheckerBoard.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QPainter>

#include <cmath>

namespace Deskloom {

ColorPickerCheckerBoard::ColorPickerCheckerBoard(double cellSize, QWidget* parent)
    : QWidget(parent), cellSize_(cellSize) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ColorPickerCheckerBoard::Greys ColorPickerCheckerBoard::greys(bool dark) {
    return dark ? Greys{0.19, 0.26} : Greys{0.95, 0.8};
}

std::vector<QRectF> ColorPickerCheckerBoard::cells(double width, double height, double cellSize) {
    std::vector<QRectF> result;
    if (!(width > 0) || !(height > 0) || !(cellSize > 0)) {
        return result;
    }
    auto rows = static_cast<int>(std::ceil(height / cellSize));
    auto columns = static_cast<int>(std::ceil(width / cellSize));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if ((row + column) % 2 == 0) {
                result.emplace_back(column * cellSize, row * cellSize, cellSize, cellSize);
            }
        }
    }
    return result;
}

void ColorPickerCheckerBoard::draw(QPainter& painter, double width, double height, double cellSize, bool dark) {
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    auto [base, cell] = greys(dark);
    painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgbF(base, base, base));
    QColor cellColour = QColor::fromRgbF(cell, cell, cell);
    for (const auto& rect : cells(width, height, cellSize)) {
        painter.fillRect(rect, cellColour);
    }
}

void ColorPickerCheckerBoard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, width(), height(), cellSize_,
         SwiftUI::environment(*this).colorScheme == SwiftUI::ColorScheme::dark);
}

} // namespace Deskloom
