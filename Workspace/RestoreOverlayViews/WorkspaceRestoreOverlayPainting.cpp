#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

void StretchedPicture::draw(QPainter& painter, const QImage& picture, QSize size) {
    const QRectF target(QPointF(0, 0), QSizeF(size));
    // What the painter draws into: within a widget's paint event `painter.device()` is the widget, while the
    // engine draws into the window's picture at its own resolution.
    const QPaintDevice* device =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    const qreal ratio = device ? device->devicePixelRatio() : 1;
    const QTransform& transform = painter.deviceTransform();
    // Exact only where the stretched draw would sample the picture at the same places: points scaled by the
    // device's ratio alone, and moved by whole pixels.
    const bool placed = transform.type() <= QTransform::TxScale && transform.m11() == ratio &&
                        transform.m22() == ratio && transform.dx() == std::floor(transform.dx()) &&
                        transform.dy() == std::floor(transform.dy());
    const QSize pixels(static_cast<int>(std::lround(size.width() * ratio)),
                       static_cast<int>(std::lround(size.height() * ratio)));
    if (!placed || picture.isNull() || size.isEmpty() || pixels != size * ratio || pixels == picture.size()) {
        // Not stretched at all, or not exactly as kept: drawn as it comes.
        stretched_ = QImage();
        painter.drawImage(target, picture);
        return;
    }
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    if (stretched_.size() != pixels || stretched_.devicePixelRatio() != ratio || sourceKey_ != picture.cacheKey() ||
        smooth_ != smooth) {
        // The stretched draw's own pixels, before they are laid over anything.
        stretched_ = CoreGraphicsBridge::zeroedImage(pixels, QImage::Format_ARGB32_Premultiplied);
        stretched_.setDevicePixelRatio(ratio);
        QPainter stretching(&stretched_);
        stretching.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        stretching.setCompositionMode(QPainter::CompositionMode_Source);
        stretching.drawImage(target, picture);
        sourceKey_ = picture.cacheKey();
        smooth_ = smooth;
    }
    painter.drawImage(QPointF(), stretched_);
}

} // namespace Workspace::RestoreOverlayPainting
