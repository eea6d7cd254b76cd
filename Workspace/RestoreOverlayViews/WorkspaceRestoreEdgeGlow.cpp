#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"

#include "MaterialView/Views/MaterialView.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Workspace {

using namespace RestoreOverlayPainting;

namespace {

// The glow group over the backdrop; the glow widget draws it.
class EdgeGlowGroupLayer : public QWidget {
public:
    explicit EdgeGlowGroupLayer(WorkspaceRestoreEdgeGlow* glow) : QWidget(glow), glow_(glow) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        glow_->paintGlow(painter, size());
    }

private:
    WorkspaceRestoreEdgeGlow* glow_;
};

} // namespace

WorkspaceRestoreEdgeGlow::WorkspaceRestoreEdgeGlow(SwiftUI::Color color, bool isRunning, bool reduceMotion,
                                                   QWidget* parent)
    : QWidget(parent), color_(std::move(color)), isRunning_(isRunning), reduceMotion_(reduceMotion) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    MaterialView::MaterialView::Representable material(backdropSettings());
    backdrop_ = material.makeNSView();
    backdrop_->setParent(this);
    backdrop_->setAttribute(Qt::WA_TransparentForMouseEvents);
    glowLayer_ = new EdgeGlowGroupLayer(this);
    backdrop_->show();
    glowLayer_->show();
    updatePulse();
}

MaterialView::MaterialView WorkspaceRestoreEdgeGlow::backdropSettings() {
    MaterialView::MaterialStyle style;
    style.backgroundColor = [] { return NSColor::clearColor(); };
    style.tintColor = [] { return NSColor::colorWithSRGBRed(0.035, 0.055, 0.09, tintOpacity); };
    style.saturationFactor = 0.85;
    style.brightnessFactor = -0.08;
    style.blurRadius = 4;
    style.bleedAmount = 5;
    MaterialView::MaterialView settings;
    settings.effect = MaterialView::MaterialEffect{};
    settings.effect.active = style;
    // Whether the window is active or not, the backdrop looks the same.
    settings.effect.inactive = style;
    settings.state = NSVisualEffectState::active;
    settings.isWindowContentView = true;
    settings.blendingMode = NSVisualEffectBlendingMode::withinWindow;
    settings.cornerRadius = 0;
    settings.cornerMask = 15;
    settings.isEmphasized = false;
    settings.usesContinuousCorners = true;
    settings.scale = 0.25;
    return settings;
}

void WorkspaceRestoreEdgeGlow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
    glowLayer_->setGeometry(rect());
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
    glowLayer_->update();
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
    link_ = std::make_unique<CADisplayLink>([this](CADisplayLink&) { glowLayer_->update(); });
    link_->addToRunLoop();
}

void WorkspaceRestoreEdgeGlow::paintGlow(QPainter& painter, QSize size) {
    painter.save();
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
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
