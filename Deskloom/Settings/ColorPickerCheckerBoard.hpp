#pragma once

#include <QRectF>
#include <QWidget>

#include <vector>

namespace Deskloom {

// The grey checkerboard behind a colour swatch, so that a translucent colour shows as translucent: a base grey
// and, where row plus column is even, square cells of a second grey. Main thread only.
class ColorPickerCheckerBoard final : public QWidget {
public:
    explicit ColorPickerCheckerBoard(double cellSize, QWidget* parent = nullptr);

    // White levels of the base and the cells: 0.19 and 0.26 in the dark scheme, 0.95 and 0.8 otherwise.
    struct Greys {
        double base;
        double cell;
    };
    static Greys greys(bool dark);
    // The second grey's cells for a canvas (the last row and column may reach past its edge); none for an
    // empty canvas.
    static std::vector<QRectF> cells(double width, double height, double cellSize);
    // Draws the board into a canvas of that size.
    static void draw(QPainter& painter, double width, double height, double cellSize, bool dark);

    double cellSize() const { return cellSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cellSize_;
};

} // namespace Deskloom
