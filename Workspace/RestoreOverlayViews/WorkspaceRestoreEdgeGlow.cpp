#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"

#include "MaterialView/Views/MaterialView.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPixels.hpp"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Workspace {

using namespace RestoreOverlayPainting;

namespace {

// The backdrop and the glow group over it, covering the glow widget; the glow widget draws them.
class EdgeGlowGroupLayer : public QWidget {
public:
    explicit EdgeGlowGroupLayer(WorkspaceRestoreEdgeGlow* glow) : QWidget(glow), glow_(glow) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        glow_->paintLayers(painter);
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
    // Drawn through its picture (see paintEvent), never on its own.
    backdrop_->hide();
    glowLayer_ = new EdgeGlowGroupLayer(this);
    glowLayer_->show();
    pulseStart_ = CACurrentMediaTime();
    updateTimer();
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
    backdropPicture_ = QImage();
}

void WorkspaceRestoreEdgeGlow::paintLayers(QPainter& painter) {
    if (width() <= 0 || height() <= 0) {
        return;
    }
    if (backdropPicture_.isNull()) {
        const double scale = backdrop_->scale() > 0 ? std::min(backdrop_->scale(), 1.0) : 1.0;
        QImage picture(QSize(std::max(1, static_cast<int>(std::ceil(width() * scale))),
                             std::max(1, static_cast<int>(std::ceil(height() * scale)))),
                       QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter drawing(&picture);
        drawing.scale(scale, scale);
        backdrop_->render(&drawing, QPoint(), QRegion(), QWidget::DrawChildren);
        drawing.end();
        backdropPicture_ = std::move(picture);
        backdropColour_ = uniformColour(backdropPicture_);
        ++backdropPictures_;
    }
    // Over a clear panel the material is one tint, and a picture of one colour stretches to that colour: the
    // tint and the glow go down in one pass.
    if (backdropColour_ && layGlow(painter, size(), backdropColour_)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    backdropStretched_.draw(painter, backdropPicture_, size());
    painter.restore();
    paintGlow(painter, size());
}

WorkspaceRestoreEdgeGlow::~WorkspaceRestoreEdgeGlow() = default;


void WorkspaceRestoreEdgeGlow::setValues(SwiftUI::Color color, bool isRunning, bool reduceMotion) {
    const double now = CACurrentMediaTime();
    const bool colourChanged = !(color == color_);
    const bool pulseChanged = (isRunning && !reduceMotion) != pulsing();
    if (colourChanged || pulseChanged) {
        // From what is drawn now, over the change's 0.6 s.
        changeFromOpacity_ = glowOpacity();
        if (colourChanged) {
            // A colour still fading out when the next change comes goes at once; the one shown now fades.
            previousColor_ = color_;
            previousPicture_ = std::exchange(glowPicture_, QImage());
            // Its stretched pixels go with it, so the fading colour is not stretched again.
            std::swap(previousStretched_, glowStretched_);
        }
        change_.jump(0);
        change_.animate(1, now,
                        WorkspaceRestoreOverlayMotion::Timing::of(WorkspaceRestoreOverlayMotion::Curve::easeInOut(
                            changeDuration)));
    }
    color_ = std::move(color);
    isRunning_ = isRunning;
    reduceMotion_ = reduceMotion;
    if (pulseChanged && pulsing()) {
        pulseStart_ = now;
    }
    updateTimer();
    if (colourChanged || pulseChanged) {
        glowLayer_->update();
    }
}

double WorkspaceRestoreEdgeGlow::glowRadius(double width, double height) { return 0.58 * std::max(width, height); }

double WorkspaceRestoreEdgeGlow::pulseOpacity(double now) const {
    if (!pulsing()) {
        return restingOpacity;
    }
    const double into = std::fmod(std::max(now - pulseStart_, 0.0), 2 * pulseHalfPeriod);
    const double t = into < pulseHalfPeriod ? into / pulseHalfPeriod : (into - pulseHalfPeriod) / pulseHalfPeriod;
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    return into < pulseHalfPeriod ? pulseLow + (pulseHigh - pulseLow) * eased
                                  : pulseHigh - (pulseHigh - pulseLow) * eased;
}

double WorkspaceRestoreEdgeGlow::glowOpacity() const {
    const double now = CACurrentMediaTime();
    const double target = pulseOpacity(now);
    if (!change_.isMoving(now)) {
        return target;
    }
    return changeFromOpacity_ + (target - changeFromOpacity_) * change_.value(now);
}

double WorkspaceRestoreEdgeGlow::previousColourShare() const {
    const double now = CACurrentMediaTime();
    return previousColor_ && change_.isMoving(now) ? 1 - std::clamp(change_.value(now), 0.0, 1.0) : 0;
}

void WorkspaceRestoreEdgeGlow::updateTimer() {
    const double now = CACurrentMediaTime();
    if (!change_.isMoving(now)) {
        previousColor_.reset();
        previousPicture_ = QImage();
        previousStretched_.reset();
    }
    if (!pulsing() && !change_.isMoving(now)) {
        link_.reset();
        return;
    }
    if (link_) {
        return;
    }
    link_ = std::make_unique<CADisplayLink>([this](CADisplayLink&) {
        glowLayer_->update();
        if (!pulsing() && !change_.isMoving(CACurrentMediaTime())) {
            // Not from inside the link's own call: the link goes on the next turn.
            QPointer<WorkspaceRestoreEdgeGlow> self(this);
            Concurrency::spawn(Concurrency::MainActor::shared(), [self]() -> Concurrency::Task<void> {
                if (self) {
                    self->updateTimer();
                }
                co_return;
            });
        }
    });
    link_->addToRunLoop();
}

QImage WorkspaceRestoreEdgeGlow::glowGroupPicture(const SwiftUI::Color& color, QSize size) {
    QImage picture = CoreGraphicsBridge::zeroedImage(size, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        return picture;
    }
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    const double radius = glowRadius(bounds.width(), bounds.height());
    QPainter group(&picture);
    group.setCompositionMode(QPainter::CompositionMode_Plus);
    // Both radial glows are centred on the middle of the height, where the lower half mirrors the upper one
    // row for row: they are drawn over the upper half (with the middle row of an odd height) and copied down.
    const int upper = (size.height() + 1) / 2;
    const QRectF upperHalf(0, 0, bounds.width(), upper);
    QRadialGradient leading(QPointF(0, bounds.height() / 2), radius);
    leading.setColorAt(0, overlayQColor(color, 0.34));
    leading.setColorAt(0.5, overlayQColor(color, 0.1));
    leading.setColorAt(1, Qt::transparent);
    // A glow adds nothing beyond its radius, so the leading one is filled only that far. The trailing one is
    // filled from the left edge all the same: the engine steps a radial gradient along a row from where the fill
    // starts, and another start moves some of its pixels by a level.
    group.fillRect(QRectF(0, 0, std::min(bounds.width(), std::ceil(radius) + 1), upper), leading);
    QRadialGradient trailing(QPointF(bounds.width(), bounds.height() / 2), radius);
    trailing.setColorAt(0, overlayQColor(color, 0.28));
    trailing.setColorAt(0.5, overlayQColor(color, 0.08));
    trailing.setColorAt(1, Qt::transparent);
    group.fillRect(upperHalf, trailing);
    for (int row = upper; row < size.height(); ++row) {
        const auto* mirrored = picture.constScanLine(size.height() - 1 - row);
        std::copy_n(mirrored, picture.bytesPerLine(), picture.scanLine(row));
    }
    QLinearGradient vertical(0, 0, 0, bounds.height());
    vertical.setColorAt(0, overlayQColor(color, 0.06));
    vertical.setColorAt(1.0 / 3, Qt::transparent);
    vertical.setColorAt(2.0 / 3, Qt::transparent);
    vertical.setColorAt(1, overlayQColor(color, 0.08));
    // Its middle third is clear: only the rows above and below it, with two rows to spare, are filled. Each row of
    // a vertical gradient is one colour, whichever rows are filled.
    const double top = std::min(bounds.height(), std::ceil(bounds.height() / 3) + 2);
    const double bottom = std::max(top, std::floor(bounds.height() * 2 / 3) - 2);
    group.fillRect(QRectF(0, 0, bounds.width(), top), vertical);
    group.fillRect(QRectF(0, bottom, bounds.width(), bounds.height() - bottom), vertical);
    return picture;
}

bool WorkspaceRestoreEdgeGlow::layGlow(QPainter& painter, QSize size, std::optional<QRgb> below) {
    if (glowPicture_.size() != size) {
        glowPicture_ = glowGroupPicture(color_, size);
    }
    const double opacity = glowOpacity();
    const double previous = previousColourShare();
    if (previous <= 0) {
        return layLayers(painter, size, below, {{&glowPicture_, opacity}});
    }
    if (previousPicture_.size() != size) {
        previousPicture_ = glowGroupPicture(*previousColor_, size);
    }
    return layLayers(painter, size, below,
                     {{&previousPicture_, opacity * previous}, {&glowPicture_, opacity * (1 - previous)}});
}

void WorkspaceRestoreEdgeGlow::paintGlow(QPainter& painter, QSize size) {
    if (layGlow(painter, size, std::nullopt)) {
        return;
    }
    painter.save();
    // The group adds its light to what lies below; while the colour changes, the old and the new add up to
    // the mix.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    const double opacity = glowOpacity();
    const double previous = previousColourShare();
    if (previous > 0) {
        painter.setOpacity(opacity * previous);
        previousStretched_.draw(painter, previousPicture_, size);
    }
    painter.setOpacity(opacity * (1 - previous));
    glowStretched_.draw(painter, glowPicture_, size);
    painter.restore();
}

} // namespace Workspace
