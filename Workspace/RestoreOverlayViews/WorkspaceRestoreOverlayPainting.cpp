#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QPainter>

#include <algorithm>

namespace Workspace::RestoreOverlayPainting {

QColor overlayQColor(const SwiftUI::Color& color, double opacity) {
    SwiftUI::EnvironmentValues dark;
    dark.colorScheme = SwiftUI::ColorScheme::dark;
    const auto resolved = color.resolve(dark);
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue,
                            static_cast<float>(std::clamp(resolved.opacity * opacity, 0.0, 1.0)));
}

QColor overlayQColor(double red, double green, double blue, double opacity) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

QImage overlayPicture(const std::shared_ptr<NSImage>& image, QSizeF size) {
    if (!image || size.isEmpty()) {
        return {};
    }
    NSRect rect{{0, 0}, {size.width() * 2, size.height() * 2}};
    auto pixels = image->CGImageForProposedRect(&rect, nullptr, {});
    if (!pixels) {
        return {};
    }
    // A copy: the bridged picture borrows the image's pixels, which go with `pixels`.
    auto picture = CoreGraphicsBridge::qImage(*pixels).copy();
    picture.setDevicePixelRatio(2);
    return picture;
}

QImage overlaySymbol(const std::string& name, QSizeF size, const QColor& color) {
    auto picture = overlayPicture(NSImage::imageWithSystemSymbolName(name, std::nullopt), size);
    if (picture.isNull()) {
        return picture;
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), size), color);
    return picture;
}

} // namespace Workspace::RestoreOverlayPainting
