#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Workspace {

using namespace RestoreOverlayPainting;

WorkspaceRestoreEdgeGlow::WorkspaceRestoreEdgeGlow(SwiftUI::Color color, bool isRunning, bool reduceMotion,
                                                   QWidget* parent)
    : QWidget(parent), color_(std::move(color)), isRunning_(isRunning), reduceMotion_(reduceMotion) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    updatePulse();
}

WorkspaceRestoreEdgeGlow::~WorkspaceRestoreEdgeGlow() = default;

void WorkspaceRestoreEdgeGlow::setValues(SwiftUI::Color color, bool isRunning, bool reduceMotion) {
    if (!(color == color_)) {
        glowPicture_ = QImage();
    }
    color_ = std::move(color);
    isRunning_ = isRunning;
    reduceMotion_ = reduceMotion;
    updatePulse();
    update();
}

double WorkspaceRestoreEdgeGlow::glowRadius(double width, double height) { return 0.58 * std::max(width, height); }

double WorkspaceRestoreEdgeGlow::glowOpacity() const {
    if (!pulsing()) {
        return restingOpacity;
    }
    const double into = std::fmod(std::max(CACurrentMediaTime() - pulseStart_, 0.0), 2 * pulseHalfPeriod);
    const double t = into < pulseHalfPeriod ? into / pulseHalfPeriod : (into - pulseHalfPeriod) / pulseHalfPeriod;
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    return into < pulseHalfPeriod ? pulseLow + (pulseHigh - pulseLow) * eased
                                  : pulseHigh - (pulseHigh - pulseLow) * eased;
}

void WorkspaceRestoreEdgeGlow::updatePulse() {
    if (!pulsing()) {
        link_.reset();
        return;
    }
    if (link_) {
        return;
    }
    pulseStart_ = CACurrentMediaTime();
    link_ = std::make_unique<CADisplayLink>([this](CADisplayLink&) {
        if (repaintTarget_ != nullptr) {
            repaintTarget_->update();
        } else {
            update();
        }
    });
    link_->addToRunLoop();
}

void WorkspaceRestoreEdgeGlow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGlow(painter, size());
}

void WorkspaceRestoreEdgeGlow::paintGlow(QPainter& painter, QSize size) {
    painter.save();
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    painter.fillRect(bounds, overlayQColor(0.035, 0.055, 0.09, tintOpacity));
    const double radius = glowRadius(bounds.width(), bounds.height());
    if (glowPicture_.size() != size) {
        glowPicture_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        glowPicture_.fill(Qt::transparent);
        auto& glow = glowPicture_;
        QPainter group(&glow);
        group.setCompositionMode(QPainter::CompositionMode_Plus);
        QRadialGradient leading(QPointF(0, bounds.height() / 2), radius);
        leading.setColorAt(0, overlayQColor(color_, 0.34));
        leading.setColorAt(0.5, overlayQColor(color_, 0.1));
        leading.setColorAt(1, Qt::transparent);
        group.fillRect(bounds, leading);
        QRadialGradient trailing(QPointF(bounds.width(), bounds.height() / 2), radius);
        trailing.setColorAt(0, overlayQColor(color_, 0.28));
        trailing.setColorAt(0.5, overlayQColor(color_, 0.08));
        trailing.setColorAt(1, Qt::transparent);
        group.fillRect(bounds, trailing);
        QLinearGradient vertical(0, 0, 0, bounds.height());
        vertical.setColorAt(0, overlayQColor(color_, 0.06));
        vertical.setColorAt(1.0 / 3, Qt::transparent);
        vertical.setColorAt(2.0 / 3, Qt::transparent);
        vertical.setColorAt(1, overlayQColor(color_, 0.08));
        group.fillRect(bounds, vertical);
    }
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setOpacity(glowOpacity());
    painter.drawImage(0, 0, glowPicture_);
    painter.restore();
}

} // namespace Workspace
