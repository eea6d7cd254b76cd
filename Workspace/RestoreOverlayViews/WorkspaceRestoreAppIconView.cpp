#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppIconView.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace Workspace {

using namespace RestoreOverlayPainting;
namespace Motion = WorkspaceRestoreOverlayMotion;

namespace {

bool restoreIconInProgress(const WorkspaceRestoreAppIconView::Inputs& inputs) {
    return inputs.isActiveBatch && inputs.window.phase == WorkspaceRestoreProgress::WindowPhase::pending &&
           inputs.window.entryOrder.has_value();
}

// A soft black copy of `content`'s shape: its alpha, blurred over about `radius` pixels.
QImage restoreIconShadowPicture(const QImage& content, double radius) {
    QImage shape = content.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter black(&shape);
        black.setCompositionMode(QPainter::CompositionMode_SourceIn);
        black.fillRect(shape.rect(), Qt::black);
    }
    if (radius < 1) {
        return shape;
    }
    // Down and up again with smooth scaling spreads the edge over the radius.
    const QSize small(std::max(1, static_cast<int>(shape.width() / radius)),
                      std::max(1, static_cast<int>(shape.height() / radius)));
    return shape.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(shape.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// `picture` moved toward each pixel's grey: `saturation` 0 is grey, 1 the picture itself.
QImage restoreIconDesaturated(const QImage& source, double saturation) {
    QImage picture = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = qGray(line[x]);
            const auto mix = [&](int channel) { return static_cast<int>(grey + (channel - grey) * saturation); };
            line[x] = qRgba(mix(qRed(line[x])), mix(qGreen(line[x])), mix(qBlue(line[x])), qAlpha(line[x]));
        }
    }
    return picture;
}

// What assistive tools see of an icon: a plain group, as for any widget. Only its name is found more directly. A
// widget with no name of its own is named by a label beside it that it is the buddy of; an icon stands among other
// icons only, so there is none to look for, and its name is its own. Its window publishes it after every frame of a
// move, where the search went through every icon of the grid for every icon.
class RestoreIconAccessible final : public QAccessibleWidget {
public:
    explicit RestoreIconAccessible(QWidget* icon) : QAccessibleWidget(icon) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return widget()->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* restoreIconAccessible(const QString&, QObject* object) {
    auto* icon = dynamic_cast<WorkspaceRestoreAppIconView*>(object);
    return icon ? new RestoreIconAccessible(icon) : nullptr;
}

} // namespace

WorkspaceRestoreAppIconView::WorkspaceRestoreAppIconView(Inputs inputs, QWidget* parent)
    : NSView(parent), inputs_(std::move(inputs)), loader_([this](std::shared_ptr<NSImage> image) {
          // An absent result keeps the placeholder.
          if (image) {
              icon_ = std::move(image);
              iconPicture_ = QImage();
              desaturatedPicture_ = QImage();
              shadowPicture_ = QImage();
              update();
          }
      }) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(restoreIconAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    loader_.load({inputs_.window.bundleIdentifier, inputs_.applicationURL});
    noteStateChange(inputs_, true);
    updatePulse();
}

WorkspaceRestoreAppIconView::~WorkspaceRestoreAppIconView() = default;

void WorkspaceRestoreAppIconView::setInputs(Inputs inputs) {
    const bool sizeChanged = inputs.size != inputs_.size;
    const bool shadowChanged = inputs.shadow != inputs_.shadow;
    const auto previous = std::exchange(inputs_, std::move(inputs));
    if (sizeChanged) {
        iconPicture_ = QImage();
        desaturatedPicture_ = QImage();
    }
    if (sizeChanged || shadowChanged) {
        shadowPicture_ = QImage();
    }
    loader_.load({inputs_.window.bundleIdentifier, inputs_.applicationURL});
    noteStateChange(previous, false);
    updatePulse();
    update();
}

void WorkspaceRestoreAppIconView::setMotionInputs(double size, double sweepGlint, double clusterOpacity) {
    const bool sizeChanged = size != inputs_.size;
    if (!sizeChanged && sweepGlint == inputs_.sweepGlint && clusterOpacity == inputs_.clusterOpacity) {
        // A cluster that only slides: the picture stays, the pulse too (it follows inputs that did not change).
        updateMotionTimer();
        return;
    }
    if (sizeChanged) {
        iconPicture_ = QImage();
        desaturatedPicture_ = QImage();
        shadowPicture_ = QImage();
    }
    inputs_.size = size;
    inputs_.sweepGlint = sweepGlint;
    inputs_.clusterOpacity = clusterOpacity;
    // As a state change would note it: the window and its batch stay, so nothing starts to move (and under
    // reduce motion everything already stands where a change would put it); only the badge takes the new
    // size.
    if (sizeChanged) {
        if (auto shown = badge()) {
            lastBadge_ = std::move(shown);
        }
    }
    updateMotionTimer();
    updatePulse();
    update();
}

void WorkspaceRestoreAppIconView::noteStateChange(const Inputs& previous, bool first) {
    const double now = CACurrentMediaTime();
    const auto shown = badge();
    const bool badgeShown = shown.has_value();
    if (badgeShown) {
        lastBadge_ = shown;
    }
    if (first || inputs_.reduceMotion) {
        stateMotion_.jump(1);
        badgeMotion_.jump(badgeShown ? 1 : 0);
        badgeSwap_.jump(1);
        previousBadge_.reset();
        updateMotionTimer();
        return;
    }
    const auto before =
        badgeShown ? WorkspaceRestoreAppIconBadge::forWindow(previous.window, previous.size) : std::nullopt;
    if (before && before->symbolName != lastBadge_->symbolName) {
        // Shown before and after: the old symbol and colour fade into the new over the phase change.
        previousBadge_ = before;
        badgeSwap_.jump(0);
        badgeSwap_.animate(1, now, Motion::Timing::of(Motion::iconPhaseChange()));
    }
    if (previous.window.phase != inputs_.window.phase ||
        restoreIconInProgress(previous) != restoreIconInProgress(inputs_)) {
        // From what is drawn now, over the change's 0.22 s.
        fromState_ = WorkspaceRestoreAppIconVisualState::make(previous.window, previous.size, previous.isActiveBatch,
                                                              previous.reduceMotion, previous.sweepGlint, pulse_);
        if (stateMotion_.isMoving(now)) {
            fromState_ = visualState();
        }
        stateMotion_.jump(0);
        stateMotion_.animate(1, now, Motion::Timing::of(Motion::iconPhaseChange()));
    }
    badgeMotion_.animate(badgeShown ? 1 : 0, now, Motion::Timing::of(Motion::iconPhaseChange()));
    updateMotionTimer();
}

void WorkspaceRestoreAppIconView::updateMotionTimer() {
    const double now = CACurrentMediaTime();
    if (!badgeSwap_.isMoving(now)) {
        previousBadge_.reset();
    }
    if (!stateMotion_.isMoving(now) && !badgeMotion_.isMoving(now) && !badgeSwap_.isMoving(now)) {
        motionLink_.reset();
        return;
    }
    if (motionLink_) {
        return;
    }
    motionLink_ = displayLink([this](CADisplayLink&) {
        update();
        const double at = CACurrentMediaTime();
        if (!stateMotion_.isMoving(at) && !badgeMotion_.isMoving(at) && !badgeSwap_.isMoving(at)) {
            // Not from inside the link's own call: the link goes on the next turn.
            QPointer<WorkspaceRestoreAppIconView> self(this);
            Concurrency::spawn(Concurrency::MainActor::shared(), [self]() -> Concurrency::Task<void> {
                if (self) {
                    self->updateMotionTimer();
                }
                co_return;
            });
        }
    });
    motionLink_->addToRunLoop();
}

WorkspaceRestoreAppIconVisualState WorkspaceRestoreAppIconView::targetVisualState() const {
    return WorkspaceRestoreAppIconVisualState::make(inputs_.window, inputs_.size, inputs_.isActiveBatch,
                                                    inputs_.reduceMotion, inputs_.sweepGlint, pulse_);
}

WorkspaceRestoreAppIconVisualState WorkspaceRestoreAppIconView::visualState() const {
    auto state = targetVisualState();
    const double now = CACurrentMediaTime();
    if (!stateMotion_.isMoving(now)) {
        return state;
    }
    const double p = std::clamp(stateMotion_.value(now), 0.0, 1.0);
    const auto mix = [p](double from, double to) { return from + (to - from) * p; };
    state.opacity = mix(fromState_.opacity, state.opacity);
    state.scale = mix(fromState_.scale, state.scale);
    state.saturation = mix(fromState_.saturation, state.saturation);
    state.glowOpacity = mix(fromState_.glowOpacity, state.glowOpacity);
    state.glowRadius = mix(fromState_.glowRadius, state.glowRadius);
    return state;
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
    pulseLink_->addToRunLoop();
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
    painter.setOpacity(inputs_.clusterOpacity);
    if (inputs_.shadow.opacity > 0) {
        if (shadowPicture_.isNull()) {
            // The icon's shape at two pixels a point, its shadow blurred over the radius.
            QImage content(QSize(static_cast<int>(size * 2), static_cast<int>(size * 2)),
                           QImage::Format_ARGB32_Premultiplied);
            content.fill(Qt::transparent);
            QPainter shape(&content);
            if (icon_) {
                if (iconPicture_.isNull()) {
                    iconPicture_ = overlayPicture(icon_, frame.size());
                }
                shape.drawImage(QRectF(QPointF(0, 0), QSizeF(content.size())), iconPicture_);
            } else {
                const double inset = 0.12 * size * 2;
                const QRectF box = QRectF(QPointF(0, 0), QSizeF(content.size())).adjusted(inset, inset, -inset, -inset);
                shape.drawImage(box, SwiftUI::symbolImage("app.fill", box.width() / 2,
                                                          SwiftUI::FontWeight::regular, Qt::white));
            }
            shape.end();
            shadowPicture_ = restoreIconShadowPicture(content, inputs_.shadow.radius * 2);
        }
        painter.setOpacity(inputs_.clusterOpacity * state.opacity * inputs_.shadow.opacity);
        painter.drawImage(frame.translated(0, inputs_.shadow.offsetY), shadowPicture_);
        painter.setOpacity(inputs_.clusterOpacity);
    }
    if (state.glowOpacity > 0 && state.glowRadius > 0) {
        QRadialGradient glow(frame.center(), size / 2 + state.glowRadius);
        glow.setColorAt(0.5, overlayQColor(0.65, 0.82, 1.0, state.glowOpacity));
        glow.setColorAt(1, overlayQColor(0.65, 0.82, 1.0, 0));
        painter.fillRect(frame.adjusted(-state.glowRadius, -state.glowRadius, state.glowRadius, state.glowRadius),
                         glow);
    }
    painter.setOpacity(inputs_.clusterOpacity * state.opacity);
    if (icon_) {
        if (iconPicture_.isNull()) {
            iconPicture_ = overlayPicture(icon_, frame.size());
        }
        QImage picture = iconPicture_;
        if (state.saturation < 1 && !picture.isNull()) {
            // Desaturated once per saturation: a waiting icon is drawn again at the same one frame after frame.
            if (desaturatedPicture_.isNull() || desaturatedFor_ != state.saturation) {
                desaturatedPicture_ = restoreIconDesaturated(picture, state.saturation);
                desaturatedFor_ = state.saturation;
            }
            picture = desaturatedPicture_;
        }
        painter.drawImage(frame, picture);
    } else {
        const double inset = 0.12 * size;
        const auto symbol = SwiftUI::symbolImage("app.fill", frame.width() - 2 * inset,
                                                 SwiftUI::FontWeight::regular, overlayQColor(1, 1, 1, 0.65));
        painter.drawImage(frame.adjusted(inset, inset, -inset, -inset), symbol);
    }
    painter.setOpacity(inputs_.clusterOpacity);
    const double badgeShown = std::clamp(badgeMotion_.value(CACurrentMediaTime()), 0.0, 1.0);
    if (const auto status = badge() ? badge() : lastBadge_; status && badgeShown > 0) {
        // The badge comes and goes scaling from 0.75 about its centre, fading with it.
        const double d = status->diameter;
        const QRectF full(size - d + status->offset, size - d + status->offset, d, d);
        const double scale = Motion::badgeInsertionScale + (1 - Motion::badgeInsertionScale) * badgeShown;
        const QRectF disc(full.center() - QPointF(d * scale / 2, d * scale / 2), QSizeF(d * scale, d * scale));
        painter.setOpacity(inputs_.clusterOpacity * badgeShown);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlayQColor(0.07, 0.12, 0.16, 1));
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        const double swap =
            previousBadge_ && badge() ? std::clamp(badgeSwap_.value(CACurrentMediaTime()), 0.0, 1.0) : 1;
        // The symbols at full size, scaled into the disc: one picture whatever the scale.
        if (swap < 1) {
            painter.setOpacity(inputs_.clusterOpacity * badgeShown * (1 - swap));
            painter.drawImage(disc, SwiftUI::symbolImage(previousBadge_->symbolName, full.width(),
                                                         SwiftUI::FontWeight::regular,
                                                         overlayQColor(previousBadge_->color)));
        }
        painter.setOpacity(inputs_.clusterOpacity * badgeShown * swap);
        painter.drawImage(disc,
                          SwiftUI::symbolImage(status->symbolName, full.width(), SwiftUI::FontWeight::regular,
                                               overlayQColor(status->color)));
    }
}

} // namespace Workspace
