#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppIconView.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QPainter>
#include <QPainterPath>

namespace Workspace {

using namespace RestoreOverlayPainting;

WorkspaceRestoreAppIconView::WorkspaceRestoreAppIconView(Inputs inputs, QWidget* parent)
    : NSView(parent), inputs_(std::move(inputs)), loader_([this](std::shared_ptr<NSImage> image) {
          // An absent result keeps the placeholder.
          if (image) {
              icon_ = std::move(image);
              iconPicture_ = QImage();
              update();
          }
      }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    loader_.load({inputs_.window.bundleIdentifier, inputs_.applicationURL});
    updatePulse();
}

WorkspaceRestoreAppIconView::~WorkspaceRestoreAppIconView() = default;

void WorkspaceRestoreAppIconView::setInputs(Inputs inputs) {
    const bool sizeChanged = inputs.size != inputs_.size;
    inputs_ = std::move(inputs);
    if (sizeChanged) {
        iconPicture_ = QImage();
    }
    loader_.load({inputs_.window.bundleIdentifier, inputs_.applicationURL});
    updatePulse();
    update();
}

WorkspaceRestoreAppIconVisualState WorkspaceRestoreAppIconView::visualState() const {
    return WorkspaceRestoreAppIconVisualState::make(inputs_.window, inputs_.size, inputs_.isActiveBatch,
                                                    inputs_.reduceMotion, inputs_.sweepGlint, pulse_);
}

std::optional<WorkspaceRestoreAppIconBadge> WorkspaceRestoreAppIconView::badge() const {
    return WorkspaceRestoreAppIconBadge::forWindow(inputs_.window, inputs_.size);
}

void WorkspaceRestoreAppIconView::updatePulse() {
    const bool pulsing = WorkspaceRestoreAppIconVisualState::make(inputs_.window, inputs_.size, inputs_.isActiveBatch,
                                                                  inputs_.reduceMotion, 0)
                             .pulsing;
    if (!pulsing) {
        pulseLink_.reset();
        pulse_ = 1;
        return;
    }
    if (pulseLink_) {
        return;
    }
    pulseStart_ = CACurrentMediaTime();
    pulseLink_ = displayLink([this](CADisplayLink& link) {
        pulse_ = WorkspaceRestoreAppIconVisualState::pulseValue(link.timestamp() - pulseStart_);
        update();
    });
}

void WorkspaceRestoreAppIconView::paintEvent(QPaintEvent* event) {
    NSView::paintEvent(event);
    const auto state = visualState();
    const double size = inputs_.size;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF center(width() / 2.0, height() / 2.0);
    painter.translate(center);
    painter.scale(state.scale, state.scale);
    painter.translate(-size / 2, -size / 2);
    const QRectF frame(0, 0, size, size);
    if (state.glowOpacity > 0 && state.glowRadius > 0) {
        QRadialGradient glow(frame.center(), size / 2 + state.glowRadius);
        glow.setColorAt(0.5, overlayQColor(0.65, 0.82, 1.0, state.glowOpacity));
        glow.setColorAt(1, overlayQColor(0.65, 0.82, 1.0, 0));
        painter.fillRect(frame.adjusted(-state.glowRadius, -state.glowRadius, state.glowRadius, state.glowRadius),
                         glow);
    }
    painter.setOpacity(state.opacity);
    if (icon_) {
        if (iconPicture_.isNull()) {
            iconPicture_ = overlayPicture(icon_, frame.size());
        }
        QImage picture = iconPicture_;
        if (state.saturation < 1 && !picture.isNull()) {
            // Desaturation toward the pixel's grey.
            picture = picture.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < picture.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x) {
                    const int grey = qGray(line[x]);
                    const auto mix = [&](int channel) {
                        return static_cast<int>(grey + (channel - grey) * state.saturation);
                    };
                    line[x] = qRgba(mix(qRed(line[x])), mix(qGreen(line[x])), mix(qBlue(line[x])), qAlpha(line[x]));
                }
            }
        }
        painter.drawImage(frame, picture);
    } else {
        const double inset = 0.12 * size;
        const auto symbol = overlaySymbol("app.fill", frame.adjusted(inset, inset, -inset, -inset).size(),
                                          overlayQColor(1, 1, 1, 0.65));
        painter.drawImage(frame.adjusted(inset, inset, -inset, -inset), symbol);
    }
    painter.setOpacity(1);
    if (const auto status = badge()) {
        const double d = status->diameter;
        const QRectF disc(size - d + status->offset, size - d + status->offset, d, d);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlayQColor(0.07, 0.12, 0.16, 1));
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.drawImage(disc, overlaySymbol(status->symbolName, disc.size(), overlayQColor(status->color)));
    }
}

} // namespace Workspace
