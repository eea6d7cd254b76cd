#pragma once

#include "Platform/Simulator/Machine.hpp"

#include <QImage>
#include <QRectF>

class QPainter;

namespace Simulator {

// Draws the machine's displays as they are arranged: each display's desktop picture (a colour of its current
// desktop), its windows back to front (other programs' windows as the machine draws them, a rectangle of their
// colour with a darker title band and its three buttons; this program's from their views), its menu bar with the
// front application's name, and its Dock; over them all, the system's consent prompt while one waits. `scale` is
// device pixels per point of the machine.
class ScreenRenderer {
public:
    explicit ScreenRenderer(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

    // The bounding rectangle of the displays, in the machine's (window-server) points.
    CGRect arrangement() const;
    // The whole picture at a scale: one device pixel per point times `scale`, the arrangement's top-left corner
    // at the origin. Outside the displays it is dark grey.
    QImage render(double scale) const;
    // Draws into a painter whose device pixels are the picture's.
    void paint(QPainter& painter, double scale) const;
    // A point of the picture (in the arrangement's points) on the machine.
    CGPoint machinePoint(QPointF picturePoint) const;
    // The colour of a desktop's picture.
    static QColor desktopColour(SpaceID space);
    // The colour of a title-bar button: red, yellow, green.
    static QColor windowButtonColour(WindowButton button);

private:
    static void paintWindowButtons(QPainter& painter, const CGRect& window, const CGRect& arrangement, double scale);

    std::shared_ptr<Machine> machine_;
};

} // namespace Simulator
