/*
 * Draws the status item's picture with Qt, copies its pixels into a CGImage and wraps that as a
 * template NSImage. The result is drawn on the first request and shared by later callers.
 */
#include "Deskloom/MenuBar/DeskloomMenuBarController.hpp"

#include "Platform/CoreGraphics/Types/CGImage.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace Deskloom {

namespace {

// "menu_icon": three stacked rounded layers, black on clear, so the menu bar can tint it.
std::shared_ptr<NSImage> drawMenuBarTemplateIcon() {
    constexpr int points = 18;
    constexpr int scale = 2;
    QImage picture(points * scale, points * scale, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setBrush(Qt::NoBrush);
        for (int layer = 0; layer < 3; ++layer) {
            QPainterPath path;
            // Each layer is 3 points narrower and 4 lower, yet stays centred on x = 9: layer 0
            // spans 2.5 to 15.5, layer 2 spans 5.5 to 12.5. The last ends at y = 17, leaving room
            // for half the pen's width within 18.
            path.addRoundedRect(QRectF(2.5 + layer * 1.5, 3 + layer * 4, 13 - layer * 3, 6), 2, 2);
            painter.setPen(QPen(QColor(0, 0, 0, layer == 2 ? 255 : 170), 1.4));
            painter.drawPath(path);
        }
    }
    std::vector<std::uint8_t> pixels(picture.constBits(), picture.constBits() + picture.sizeInBytes());
    auto image = std::make_shared<const CGImage>(picture.width(), picture.height(), std::move(pixels));
    auto icon = NSImage::initWithCGImage(image, NSSize{points, points});
    icon->setTemplate(true);
    return icon;
}

} // namespace

std::shared_ptr<NSImage> DeskloomMenuBarController::menuIcon() {
    static const std::shared_ptr<NSImage> icon = drawMenuBarTemplateIcon();
    return icon;
}

} // namespace Deskloom
