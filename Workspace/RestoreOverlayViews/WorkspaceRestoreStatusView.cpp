#include "Workspace/RestoreOverlayViews/WorkspaceRestoreStatusView.hpp"

#include "BorderBeamKit/Views/BorderBeam.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPixels.hpp"

#include <QFont>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>

namespace Workspace {

using namespace RestoreOverlayPainting;
namespace Motion = WorkspaceRestoreOverlayMotion;

// The content column over the glow and the beam: it draws the card's texts and holds the grid, the detail and the
// Close button.
class StatusColumnLayer : public QWidget {
public:
    explicit StatusColumnLayer(WorkspaceRestoreStatusView* card) : QWidget(card), card_(card) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        card_->paintColumn(painter);
    }

private:
    WorkspaceRestoreStatusView* card_;
};

namespace {

// The column while the iris runs: drawn whole at the card's fade opacity and scale, about its centre. Its picture
// is drawn into one kept image, cleared only where the last frame lit it, and laid over the card only within what it
// holds: a fresh picture of the whole card each frame cost more than everything the column draws.
class StatusColumnFadeEffect : public QGraphicsEffect {
public:
    StatusColumnFadeEffect(const WorkspaceRestoreStatusView* card, QWidget* column) : card_(card), column_(column) {}

protected:
    void draw(QPainter* painter) override {
        const double opacity = card_->columnOpacity();
        if (opacity <= 0) {
            return;
        }
        // At the resolution of the painter's device, as the effect's source picture would be.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QSize size = column_->size() * ratio;
        if (picture_.size() != size || picture_.devicePixelRatio() != ratio) {
            // Zeroed by the system where the column draws, so the clear rest costs nothing to make.
            picture_ = CoreGraphicsBridge::zeroedImage(size, QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(ratio);
            lit_ = QRect();
        } else if (!lit_.isEmpty()) {
            clearLit();
        }
        column_->render(&picture_, QPoint(), QRegion(), QWidget::DrawChildren);
        lit_ = litBounds();
        if (lit_.isEmpty()) {
            return;
        }
        painter->save();
        const QPointF centre = QRectF(QPointF(), picture_.deviceIndependentSize()).center();
        painter->translate(centre);
        painter->scale(card_->columnScale(), card_->columnScale());
        painter->translate(-centre);
        painter->setOpacity(opacity);
        painter->drawImage(QRectF(lit_.x() / ratio, lit_.y() / ratio, lit_.width() / ratio, lit_.height() / ratio),
                           picture_, QRectF(lit_));
        painter->restore();
    }

private:
    void clearLit() {
        for (int row = lit_.top(); row <= lit_.bottom(); ++row) {
            auto* line = reinterpret_cast<quint32*>(picture_.scanLine(row));
            std::fill(line + lit_.left(), line + lit_.right() + 1, 0u);
        }
    }

    // The pixels holding anything (a premultiplied clear pixel is all zero), widened by one pixel so the scaled
    // picture's edges sample what lies beyond them.
    QRect litBounds() const {
        const int width = picture_.width();
        auto line = [&](int row) { return reinterpret_cast<const quint32*>(picture_.constScanLine(row)); };
        // The first and last rows holding anything, searched from either end: most rows are clear.
        int top = 0;
        while (top < picture_.height() && CoreGraphicsBridge::pixelsClear(line(top), width)) {
            ++top;
        }
        if (top == picture_.height()) {
            return {};
        }
        int bottom = picture_.height() - 1;
        while (CoreGraphicsBridge::pixelsClear(line(bottom), width)) {
            --bottom;
        }
        // Between them a row widens the bounds only by what it holds beyond them: the column stands in the
        // middle, so the clear stretches at both ends are passed a block at a time.
        constexpr int block = 32;
        int left = width;
        int right = -1;
        for (int row = top; row <= bottom; ++row) {
            const auto* pixels = line(row);
            if (left > 0 && !CoreGraphicsBridge::pixelsClear(pixels, left)) {
                int x = 0;
                while (left - x >= block && CoreGraphicsBridge::pixelsClear(pixels + x, block)) {
                    x += block;
                }
                while (pixels[x] == 0) {
                    ++x;
                }
                left = x;
            }
            if (right < width - 1 && !CoreGraphicsBridge::pixelsClear(pixels + right + 1, width - 1 - right)) {
                int x = width - 1;
                while (x - right >= block && CoreGraphicsBridge::pixelsClear(pixels + x - block + 1, block)) {
                    x -= block;
                }
                while (pixels[x] == 0) {
                    --x;
                }
                right = x;
            }
        }
        return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-1, -1, 1, 1) & picture_.rect();
    }

    const WorkspaceRestoreStatusView* card_;
    QWidget* column_;
    QImage picture_;
    // The pixels of `picture_` the last frame drew into.
    QRect lit_;
};

// How far above its place the status block's running lines move while they spring away (8 points, and a little more
// when the spring overshoots).
constexpr int statusBlockMotionReach = 16;
// How far a fading block's blur (3 points) spreads it beyond its place.
constexpr int statusBlockBlurReach = 9;

// Close: a bordered button of the large control size as the dark card shows it, a light translucent bezel under a
// white title.
class StatusCardCloseButton final : public QPushButton {
public:
    StatusCardCloseButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
        QFont label = font();
        label.setPixelSize(13);
        setFont(label);
    }
    QSize sizeHint() const override {
        // Asked on every layout of the card: measured once per title and font.
        if (!hint_ || hintText_ != text()) {
            hintText_ = text();
            hint_ = QSize(std::max(72, fontMetrics().horizontalAdvance(text()) + 2 * 16),
                          WorkspaceRestoreStatusView::closeButtonHeight);
        }
        return *hint_;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bezel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(overlayQColor(1, 1, 1, 0.18), 1));
        painter.setBrush(overlayQColor(1, 1, 1, isDown() ? 0.26 : 0.14));
        painter.drawRoundedRect(bezel, 7, 7);
        painter.setPen(overlayQColor(1, 1, 1, isEnabled() ? 0.95 : 0.4));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            hint_.reset();
        }
        QPushButton::changeEvent(event);
    }

private:
    mutable std::optional<QSize> hint_;
    mutable QString hintText_;
};

// A widget at `opacity`: an opacity effect while below 1, none at full opacity.
void statusCardSetWidgetOpacity(QWidget* widget, double opacity) {
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        if (effect != nullptr) {
            widget->setGraphicsEffect(nullptr);
        }
        return;
    }
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(opacity, 0.0));
}

// The acknowledged detail as the label shows it: the text as it is (never read as markup), its lines 2 points apart.
QString statusCardDetailMarkup(const std::string& text) {
    QString escaped = QString::fromStdString(text).toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"line-height: %1px; -qt-line-height-type: line-distance;\">%2</p>")
        .arg(WorkspaceRestoreStatusView::detailLineSpacing)
        .arg(escaped);
}

// `styled`: its background is cleared by a style sheet, which then styles every widget inside it as well.
QScrollArea* statusCardScrollArea(QWidget* parent, bool styled) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setAttribute(Qt::WA_TranslucentBackground);
    if (styled) {
        area->setStyleSheet("QScrollArea { background: transparent; }");
    }
    area->viewport()->setAutoFillBackground(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

} // namespace

BorderBeamKit::BorderBeamParameters WorkspaceRestoreStatusView::borderBeamParameters() {
    BorderBeamKit::BorderBeamParameters parameters;
    parameters.size = BorderBeamKit::BeamSize::pulseOutside;
    parameters.colorVariant = BorderBeamKit::BeamColorVariant::mono;
    parameters.theme = BorderBeamKit::BeamTheme::dark;
    parameters.staticColors = false;
    parameters.duration = 1.2;
    parameters.active = true;
    parameters.borderRadius = 0;
    parameters.hueRange = 30;
    parameters.strength = 1;
    parameters.tuning = BorderBeamKit::BeamTuning::defaultTuning();
    return parameters;
}

WorkspaceRestoreStatusView::WorkspaceRestoreStatusView(WorkspaceRestoreActivity activity,
                                                       std::optional<std::string> displayIdentifier,
                                                       std::function<void()> dismiss,
                                                       std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState,
                                                       QWidget* parent)
    : NSView(parent), model_(std::move(activity), std::move(displayIdentifier)), dismiss_(std::move(dismiss)),
      dismissalState_(std::move(dismissalState)) {
    reduceMotion_ = NSWorkspace::sharedWorkspace().accessibilityDisplayShouldReduceMotion();
    // Back to front: the glow with its backdrop, the beam around a clear content, the column.
    glow_ = new WorkspaceRestoreEdgeGlow(model_.accentColor(), !model_.isTerminal(), reduceMotion_, this);
    auto* clear = new QWidget();
    clear->setAttribute(Qt::WA_TransparentForMouseEvents);
    beam_ = new BorderBeamKit::BorderBeam(borderBeamParameters(), {}, clear, this);
    beam_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column_ = new StatusColumnLayer(this);
    // Shown now, so an offscreen picture of the card holds them before its panel ever shows.
    glow_->show();
    beam_->show();
    column_->show();
    // The grid's scroll view draws nothing of its own (no frame, no scroll bars, a clear view) and holds every
    // icon: no style sheet, so an icon shown is not styled through one.
    gridScroll_ = statusCardScrollArea(column_, false);
    gridScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing pans the grid by touch. A view that listens for pans has every event of every widget inside it (each
    // move of each icon) run through gesture recognition.
    gridScroll_->viewport()->ungrabGesture(Qt::PanGesture);
    gridScroll_->hide();
    detailScroll_ = statusCardScrollArea(column_, true);
    detailScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detailLabel_ = new QLabel();
    detailLabel_->setWordWrap(true);
    detailLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    detailLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailLabel_->setTextFormat(Qt::RichText);
    detailLabel_->setStyleSheet("QLabel { color: rgba(255, 255, 255, 178); background: transparent; }");
    detailScroll_->setWidget(detailLabel_);
    detailLabel_->setAutoFillBackground(false);
    detailScroll_->hide();
    closeButton_ =
        new StatusCardCloseButton(QString::fromStdString(WorkspaceResourceBundle::localizedString("Close")), column_);
    closeButton_->hide();
    QObject::connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
    render();
}

WorkspaceRestoreStatusView::~WorkspaceRestoreStatusView() {
    // A queued re-read finds the flag and the view gone.
    *renderQueued_ = true;
}

void WorkspaceRestoreStatusView::render() {
    ++renders_;
    *renderQueued_ = false;
    if (renderLink_) {
        renderLink_->setPaused(true);
    }
    QPointer<WorkspaceRestoreStatusView> self(this);
    auto queued = renderQueued_;
    Observation::withObservationTracking(
        [&] {
            // Everything read here is what the card shows.
            model_.noteSnapshot();
            const bool terminal = model_.isTerminal();
            const bool acknowledgement = requiresAcknowledgement(model_.activity());
            glow_->setValues(model_.accentColor(), !terminal, reduceMotion_);
            auto rows = model_.visibleBindings();
            const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
            if (rows.empty()) {
                delete grid_;
                grid_ = nullptr;
                gridScroll_->hide();
            } else {
                WorkspaceRestoreAppGridView::Inputs inputs;
                inputs.bindings = std::move(rows);
                inputs.applicationURLs = model_.applicationURLs();
                inputs.isRunning = model_.activity().progress->isInProgress();
                inputs.isSettled = model_.isSettled();
                inputs.isFinished = terminal;
                inputs.accentColor = model_.accentColor();
                inputs.availableSize = QSizeF(metrics.contentWidth, metrics.gridHeight);
                inputs.compact = metrics.compact;
                inputs.reduceMotion = reduceMotion_;
                if (grid_ == nullptr) {
                    grid_ = new WorkspaceRestoreAppGridView(std::move(inputs));
                    gridScroll_->setWidget(grid_);
                    // The scroll view would fill its content's background; the card shows through.
                    grid_->setAutoFillBackground(false);
                    grid_->show();
                    gridScroll_->show();
                } else {
                    grid_->setInputs(std::move(inputs));
                }
            }
            // While the restore runs the snapshot just noted holds the lines, its text the detail: read once.
            const auto& running = model_.lastRunningSnapshot();
            const auto detail = terminal ? model_.detailText() : running.text;
            if (auto markup = statusCardDetailMarkup(detail); markup != detailLabel_->text()) {
                detailLabel_->setText(markup);
            }
            const double now = CACurrentMediaTime();
            if (!terminal) {
                updateLine(titleLine_, running.title, now);
                updateLine(textLine_, detail, now);
            }
            noteMotion(terminal, acknowledgement);
            if (dismissalState_) {
                const auto& duration = dismissalState_->irisDuration();
                if (duration && !fadeStart_) {
                    fadeStart_ = CACurrentMediaTime();
                    fadeDuration_ = WorkspaceRestoreStatusModel::dismissalFadeShare * *duration;
                    column_->setGraphicsEffect(new StatusColumnFadeEffect(this, column_));
                    fadeLink_ = displayLink([this](CADisplayLink&) {
                        column_->update();
                        if (fadeStart_ && CACurrentMediaTime() - *fadeStart_ >= fadeDuration_) {
                            // Not from inside the link's own call: the link goes on the next turn.
                            QPointer<WorkspaceRestoreStatusView> self(this);
                            Concurrency::spawn(Concurrency::MainActor::shared(), [self]() -> Concurrency::Task<void> {
                                if (self) {
                                    self->fadeLink_.reset();
                                }
                                co_return;
                            });
                        }
                    });
                    fadeLink_->addToRunLoop();
                } else if (!duration) {
                    if (fadeStart_) {
                        column_->setGraphicsEffect(nullptr);
                    }
                    fadeStart_.reset();
                    fadeLink_.reset();
                }
            }
        },
        [self, queued] {
            // Called before the change is stored: the card reads afresh on the main actor.
            if (*queued) {
                return;
            }
            *queued = true;
            Concurrency::spawn(Concurrency::MainActor::shared(), [self, queued]() -> Concurrency::Task<void> {
                if (self) {
                    self->renderOnNextFrame();
                }
                co_return;
            });
        });
    layoutChildren();
    column_->update();
}

void WorkspaceRestoreStatusView::renderOnNextFrame() {
    // A restore changes what the card shows many times within one frame, in turns of its own: nobody sees more
    // than the frame shows, so the card reads once for it.
    if (!renderLink_) {
        renderLink_ = displayLink([this](CADisplayLink&) { render(); });
        renderLink_->addToRunLoop();
    } else {
        renderLink_->setPaused(false);
    }
}

void WorkspaceRestoreStatusView::updateLine(FadingLine& line, const std::string& text, double now) {
    if (text == line.current) {
        return;
    }
    line.previous = line.current;
    line.current = text;
    if (reduceMotion_ || renders_ <= 1) {
        line.fade.jump(1);
        return;
    }
    line.fade.jump(0);
    line.fade.animate(1, now, Motion::Timing::of(Motion::lineCrossFade()));
}

void WorkspaceRestoreStatusView::noteMotion(bool terminal, bool acknowledgement) {
    const double now = CACurrentMediaTime();
    const double block = terminal ? 1 : 0;
    const double symbol = terminal || reduceMotion_ ? 1 : Motion::pillSymbolRunningScale;
    const double close = acknowledgement ? 1 : 0;
    if (!lastTerminal_ || reduceMotion_) {
        // The first reading, and every reading under reduce motion, stands where it is.
        statusBlock_.jump(block);
        pillSymbol_.jump(symbol);
    } else if (*lastTerminal_ != terminal) {
        statusBlock_.animate(block, now, Motion::Timing::of(Motion::statusBlockSpring));
        pillSymbol_.animate(symbol, now,
                            Motion::Timing::of(Motion::pillSymbolSpring, terminal ? Motion::pillSymbolDelay : 0));
    }
    if (!lastAcknowledgement_ || reduceMotion_) {
        closeShown_.jump(close);
    } else if (*lastAcknowledgement_ != acknowledgement) {
        closeShown_.animate(close, now, Motion::Timing::of(Motion::closeButtonTransition()));
    }
    lastTerminal_ = terminal;
    lastAcknowledgement_ = acknowledgement;
    updateMotionTimer();
}

void WorkspaceRestoreStatusView::updateMotionTimer() {
    const double now = CACurrentMediaTime();
    const bool moving = statusBlock_.isMoving(now) || pillSymbol_.isMoving(now) || closeShown_.isMoving(now) ||
                        titleLine_.fade.isMoving(now) || textLine_.fade.isMoving(now);
    if (!moving) {
        motionLink_.reset();
        return;
    }
    if (motionLink_) {
        return;
    }
    motionLink_ = displayLink([this](CADisplayLink&) {
        layoutChildren();
        // Only the status block moves: the title and the grid above it stay as they are.
        const auto column = columnGeometry(WorkspaceRestoreStatusModel::metrics(width(), height()));
        const int top =
            static_cast<int>(std::floor(column.statusTop)) - statusBlockMotionReach - statusBlockBlurReach;
        column_->update(QRect(0, top, width(), height() - top));
        const double at = CACurrentMediaTime();
        if (!statusBlock_.isMoving(at) && !pillSymbol_.isMoving(at) && !closeShown_.isMoving(at) &&
            !titleLine_.fade.isMoving(at) && !textLine_.fade.isMoving(at)) {
            // Not from inside the link's own call: the link goes on the next turn.
            QPointer<WorkspaceRestoreStatusView> self(this);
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

Motion::StatusBlockFrame WorkspaceRestoreStatusView::statusBlockFrame() const {
    return Motion::statusBlockFrame(statusBlock_.value(CACurrentMediaTime()), reduceMotion_);
}

WorkspaceRestoreStatusModel::StatusSnapshot WorkspaceRestoreStatusView::shownRunningLines() const {
    return model_.isTerminal() ? model_.lastRunningSnapshot() : model_.statusSnapshot();
}

double WorkspaceRestoreStatusView::columnOpacity() const {
    if (!fadeStart_) {
        return 1;
    }
    if (fadeDuration_ <= 0) {
        return 0;
    }
    static const auto curve = CAMediaTimingFunction::functionWithControlPoints(0.215, 0.61, 0.355, 1.0);
    const double fraction = std::clamp((CACurrentMediaTime() - *fadeStart_) / fadeDuration_, 0.0, 1.0);
    return 1 - curve->evaluate(fraction);
}

double WorkspaceRestoreStatusView::columnScale() const { return 1 - 0.018 * (1 - columnOpacity()); }

void WorkspaceRestoreStatusView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    glow_->setGeometry(rect());
    // The beam runs outside the card by 2 % of the longer side; only its inner light falls inside.
    const int outside = static_cast<int>(std::max(width(), height()) / 50.0);
    beam_->setGeometry(rect().adjusted(-outside, -outside, outside, outside));
    column_->setGeometry(rect());
    render();
}

WorkspaceRestoreStatusView::ColumnGeometry
WorkspaceRestoreStatusView::columnGeometry(const WorkspaceRestoreStatusModel::Metrics& metrics) const {
    // Title, grid, status block, stacked and centred.
    ColumnGeometry column;
    column.left = (width() - metrics.contentWidth) / 2;
    column.titleHeight = shownTitleLayout().height();
    column.gridHeight = grid_ ? std::min(metrics.gridHeight, grid_->contentHeight()) : metrics.placeholderMinimumHeight;
    const double blockHeight = column.titleHeight + metrics.columnSpacing + column.gridHeight + metrics.columnSpacing +
                               metrics.statusMinimumHeight;
    column.titleTop = std::max(24.0, (height() - blockHeight) / 2);
    column.gridTop = column.titleTop + column.titleHeight + metrics.columnSpacing;
    column.statusTop = column.gridTop + column.gridHeight + metrics.columnSpacing;
    return column;
}

double WorkspaceRestoreStatusView::pillTextHeight(double pixelSize) const {
    // Asked on every layout of the card: measured once per size and font.
    const int size = static_cast<int>(pixelSize);
    if (!pillTextHeight_ || pillTextHeight_->first != size) {
        QFont pillFont = font();
        pillFont.setPixelSize(size);
        pillFont.setWeight(QFont::DemiBold);
        pillTextHeight_ = std::make_pair(size, QFontMetricsF(pillFont).height());
    }
    return pillTextHeight_->second;
}

void WorkspaceRestoreStatusView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        pillTextHeight_.reset();
    }
    NSView::changeEvent(event);
}

void WorkspaceRestoreStatusView::layoutChildren() {
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    const auto column = columnGeometry(metrics);
    if (grid_) {
        // The grid is as tall as its content; the scroll view shows at most the grid height of it.
        grid_->resize(static_cast<int>(metrics.contentWidth), static_cast<int>(std::ceil(grid_->contentHeight())));
        gridScroll_->setGeometry(QRectF(column.left, column.gridTop, metrics.contentWidth, column.gridHeight).toRect());
    }
    const auto frame = statusBlockFrame();
    const double statusWidth = std::min(640.0, metrics.contentWidth);
    const double outcomeTop = column.statusTop + frame.outcomeOffset;
    const double pillHeight = std::max(metrics.pillSymbolSize, pillTextHeight(metrics.pillTitleSize)) +
                              2 * metrics.pillPaddingVertical;
    const double detailTop = outcomeTop + pillHeight + 10;
    const bool acknowledgement = requiresAcknowledgement(model_.activity());
    double detailBottom = detailTop + metrics.detailSize * 2.8;
    if (acknowledgement && model_.isTerminal()) {
        QFont detail = font();
        detail.setPixelSize(static_cast<int>(metrics.detailSize));
        detailLabel_->setFont(detail);
        detailLabel_->setFixedWidth(static_cast<int>(statusWidth) - 16);
        detailLabel_->adjustSize();
        const double height = std::min<double>(detailLabel_->height(), metrics.detailScrollHeight);
        detailScroll_->setGeometry(
            QRectF(width() / 2.0 - statusWidth / 2, detailTop, statusWidth, height).toRect());
        statusCardSetWidgetOpacity(detailScroll_, frame.outcomeOpacity);
        detailScroll_->show();
        detailBottom = detailTop + height;
    } else {
        detailScroll_->hide();
    }
    const double shown = std::clamp(closeShown_.value(CACurrentMediaTime()), 0.0, 1.0);
    // Shown as soon as it is asked for (it fades in from there), and until its fade-out ends.
    closeButton_->setVisible(closeShown_.target() > 0 || shown > 0);
    const QSize buttonSize = closeButton_->sizeHint().expandedTo(QSize(72, 0));
    const double closeTop = std::max(detailBottom, column.statusTop + metrics.statusMinimumHeight) + 4 +
                            Motion::closeButtonInsertionOffset * (1 - shown);
    closeButton_->setGeometry(static_cast<int>(width() / 2.0 - buttonSize.width() / 2.0), static_cast<int>(closeTop),
                              buttonSize.width(), buttonSize.height());
    statusCardSetWidgetOpacity(closeButton_, shown);
}

QFont WorkspaceRestoreStatusView::runningTitleFont(const WorkspaceRestoreStatusModel::Metrics& metrics) const {
    QFont running = font();
    running.setPixelSize(static_cast<int>(metrics.runningTitleSize));
    running.setWeight(QFont::Medium);
    return running;
}

double WorkspaceRestoreStatusView::runningTitleHeight() const {
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    const QFontMetricsF measure(runningTitleFont(metrics));
    const double statusWidth = std::min(640.0, metrics.contentWidth);
    // The taller of the texts cross-fading, so neither is cut while the other shows.
    double lines = 1;
    const bool fading = titleLine_.fade.isMoving(CACurrentMediaTime());
    for (const auto& text : {shownRunningLines().title, fading ? titleLine_.previous : std::string()}) {
        if (text.empty()) {
            continue;
        }
        const QRectF needed = measure.boundingRect(QRectF(0, 0, statusWidth, 1e6),
                                                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                                   QString::fromStdString(text));
        const double needs = std::ceil(needed.height() / measure.lineSpacing() - 0.01);
        lines = std::max(lines, std::min<double>(runningTitleLineLimit, needs));
    }
    return lines * measure.lineSpacing();
}

QRectF WorkspaceRestoreStatusView::runningTitleRect() const {
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    const double statusWidth = std::min(640.0, metrics.contentWidth);
    return {width() / 2.0 - statusWidth / 2, columnGeometry(metrics).statusTop, statusWidth, runningTitleHeight()};
}

QRectF WorkspaceRestoreStatusView::placeholderSymbolRect() const {
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    const double symbol = metrics.placeholderSymbolSize;
    return {width() / 2.0 - symbol / 2, columnGeometry(metrics).gridTop, symbol, symbol};
}

WorkspaceRestoreStatusView::TitleLayout WorkspaceRestoreStatusView::titleLayout(const QString& title,
                                                                              const QFont& font, double tierSize,
                                                                              double width) {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The lines `title` wraps into at `pixelSize`, each as its start and length.
    const auto wrap = [&](const QFont& sized) {
        QTextLayout text(title, sized);
        text.setTextOption(option);
        std::vector<std::pair<int, int>> lines;
        text.beginLayout();
        for (auto line = text.createLine(); line.isValid(); line = text.createLine()) {
            line.setLineWidth(width);
            lines.emplace_back(line.textStart(), line.textLength());
        }
        text.endLayout();
        return lines;
    };
    const auto lineText = [&](int start, int length) { return title.mid(start, length).trimmed(); };
    const int largest = std::max(1, static_cast<int>(std::lround(tierSize)));
    const int smallest = std::max(1, static_cast<int>(std::ceil(tierSize * titleMinimumScaleFactor)));
    TitleLayout layout;
    for (int size = largest; size >= smallest; --size) {
        QFont sized = font;
        sized.setPixelSize(size);
        const auto lines = wrap(sized);
        layout.pixelSize = size;
        layout.lineHeight = QFontMetricsF(sized).lineSpacing();
        layout.lines.clear();
        if (static_cast<int>(lines.size()) <= titleLineLimit || size == smallest) {
            for (std::size_t index = 0; index < lines.size() && index < titleLineLimit; ++index) {
                layout.lines.push_back(lineText(lines[index].first, lines[index].second));
            }
            if (static_cast<int>(lines.size()) > titleLineLimit) {
                // Still too long at the smallest size: the last line takes the rest, cut at its end.
                const int start = lines[titleLineLimit - 1].first;
                layout.lines.back() = QFontMetricsF(sized).elidedText(title.mid(start).trimmed(), Qt::ElideRight,
                                                                      width);
            }
            break;
        }
    }
    if (layout.lines.empty()) {
        layout.lines.push_back(QString());
    }
    return layout;
}

const WorkspaceRestoreStatusView::TitleLayout& WorkspaceRestoreStatusView::shownTitleLayout() const {
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    auto key = std::make_tuple(QString::fromStdString(model_.activity().profile.name), metrics.titleSize,
                               metrics.contentWidth);
    if (titleLayoutKey_ != key) {
        QFont title = font();
        title.setWeight(QFont::DemiBold);
        titleLayout_ = titleLayout(std::get<0>(key), title, metrics.titleSize, metrics.contentWidth);
        titleLayoutKey_ = std::move(key);
    }
    return titleLayout_;
}

void WorkspaceRestoreStatusView::paintBlurred(QPainter& painter, const QRectF& area, double blur,
                                              const std::function<void(QPainter&)>& draw) {
    if (blur <= 0) {
        draw(painter);
        return;
    }
    // Drawn apart at the device's resolution, blurred, then laid in place.
    const double scale = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0) *
                         std::max(1.0, std::abs(painter.worldTransform().m11()));
    const QRectF padded = area.adjusted(-3 * blur, -3 * blur, 3 * blur, 3 * blur);
    QImage block(padded.size().toSize() * scale, QImage::Format_ARGB32_Premultiplied);
    if (block.isNull()) {
        return;
    }
    block.fill(Qt::transparent);
    {
        QPainter offscreen(&block);
        offscreen.setRenderHints(painter.renderHints());
        offscreen.scale(scale, scale);
        offscreen.translate(-padded.topLeft());
        offscreen.setFont(painter.font());
        draw(offscreen);
    }
    painter.drawImage(padded, boxBlurred(block, static_cast<int>(std::lround(blur * scale))));
}

void WorkspaceRestoreStatusView::paintColumn(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    const auto column = columnGeometry(metrics);
    const double columnLeft = column.left;
    const double top = column.titleTop;
    const double gridHeight = column.gridHeight;
    // The name in at most two lines, each centred.
    const auto& title = shownTitleLayout();
    QFont titleFont = font();
    titleFont.setPixelSize(static_cast<int>(title.pixelSize));
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    for (std::size_t index = 0; index < title.lines.size(); ++index) {
        painter.drawText(QRectF(columnLeft, top + title.lineHeight * static_cast<double>(index), metrics.contentWidth,
                                title.lineHeight),
                         Qt::AlignCenter | Qt::TextSingleLine, title.lines[index]);
    }

    const double gridTop = column.gridTop;
    if (!grid_) {
        const double symbol = metrics.placeholderSymbolSize;
        painter.drawImage(QRectF(width() / 2.0 - symbol / 2, gridTop, symbol, symbol),
                          SwiftUI::symbolImage("display", symbol, SwiftUI::FontWeight::light,
                                               overlayQColor(1, 1, 1, 0.35)));
        QFont placeholder = font();
        placeholder.setPixelSize(static_cast<int>(metrics.placeholderTextSize));
        painter.setFont(placeholder);
        painter.setPen(overlayQColor(1, 1, 1, 0.6));
        painter.drawText(QRectF(columnLeft, gridTop + symbol + 10, metrics.contentWidth, gridHeight - symbol - 10),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdString(WorkspaceResourceBundle::localizedString(
                             "No windows to restore on this display")));
    }

    const double statusTop = column.statusTop;
    const double statusWidth = std::min(640.0, metrics.contentWidth);
    const QRectF status(width() / 2.0 - statusWidth / 2, statusTop, statusWidth, metrics.statusMinimumHeight);
    const auto frame = statusBlockFrame();
    // What the blocks may cover: the status area, the lines' way up and the outcome's detail below it.
    const QRectF blockArea = status.adjusted(0, -statusBlockMotionReach, 0, metrics.detailSize * 2.8 + 24);
    const auto drawScaled = [&](QPainter& target, double offset, double scale, const std::function<void()>& draw) {
        target.save();
        target.translate(status.center().x(), status.center().y() + offset);
        target.scale(scale, scale);
        target.translate(-status.center().x(), -status.center().y());
        draw();
        target.restore();
    };
    if (frame.runningOpacity > 0) {
        // Running: the current lines, each cross-fading from its previous text. Once ended: the run's last words.
        const bool terminal = model_.isTerminal();
        const double now = CACurrentMediaTime();
        const auto lines = shownRunningLines();
        paintBlurred(painter, blockArea, frame.runningBlur, [&](QPainter& target) {
            const auto drawLine = [&](const FadingLine& line, const std::string& shown, const QFont& font,
                                      double alpha, const QRectF& box, int flags) {
                target.setFont(font);
                const double fade = terminal ? 1 : std::clamp(line.fade.value(now), 0.0, 1.0);
                if (fade < 1 && !line.previous.empty()) {
                    target.setPen(overlayQColor(1, 1, 1, alpha * (1 - fade) * frame.runningOpacity));
                    target.drawText(box, flags, QString::fromStdString(line.previous));
                }
                target.setPen(overlayQColor(1, 1, 1, alpha * fade * frame.runningOpacity));
                target.drawText(box, flags, QString::fromStdString(shown));
            };
            drawScaled(target, frame.runningOffset, frame.runningScale, [&] {
                const QFont running = runningTitleFont(metrics);
                // Up to two lines, as tall as they need; the text line follows below them.
                const double titleHeight = runningTitleHeight();
                drawLine(titleLine_, lines.title, running, 0.92,
                         QRectF(status.left(), status.top(), status.width(), titleHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
                QFont text = font();
                text.setPixelSize(static_cast<int>(metrics.runningTextSize));
                drawLine(textLine_, lines.text, text, 0.6,
                         QRectF(status.left(), status.top() + titleHeight + 8, status.width(),
                                metrics.runningTextSize * 2.8),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
            });
        });
    }
    if (frame.outcomeOpacity <= 0) {
        return;
    }
    const bool terminal = model_.isTerminal();
    const auto accent = model_.accentColor();
    // Before the end the block holds a space for each text, so it keeps its height while invisible.
    const auto snapshot = terminal ? model_.statusSnapshot() : WorkspaceRestoreStatusModel::StatusSnapshot{" ", " "};
    const bool acknowledgement = requiresAcknowledgement(model_.activity());
    paintBlurred(painter, blockArea, frame.outcomeBlur, [&](QPainter& target) {
        drawScaled(target, frame.outcomeOffset, frame.outcomeScale, [&] {
            target.setOpacity(frame.outcomeOpacity);
            QFont pillFont = font();
            pillFont.setPixelSize(static_cast<int>(metrics.pillTitleSize));
            pillFont.setWeight(QFont::DemiBold);
            const QFontMetricsF pillMetrics(pillFont);
            const double textWidth = pillMetrics.horizontalAdvance(QString::fromStdString(snapshot.title));
            const double pillWidth = metrics.pillSymbolSize + 8 + textWidth + 2 * metrics.pillPaddingHorizontal;
            const double pillHeight =
                std::max(metrics.pillSymbolSize, pillMetrics.height()) + 2 * metrics.pillPaddingVertical;
            const QRectF pill(width() / 2.0 - pillWidth / 2, status.top(), pillWidth, pillHeight);
            QPainterPath capsule;
            capsule.addRoundedRect(pill, pillHeight / 2, pillHeight / 2);
            target.fillPath(capsule, overlayQColor(accent, 0.14));
            target.setPen(QPen(overlayQColor(accent, 0.3), 1));
            target.drawPath(capsule);
            const double symbolScale = std::max(pillSymbol_.value(CACurrentMediaTime()), 0.0);
            const QRectF symbolBox(pill.left() + metrics.pillPaddingHorizontal,
                                   pill.center().y() - metrics.pillSymbolSize / 2, metrics.pillSymbolSize,
                                   metrics.pillSymbolSize);
            const QSizeF scaled = symbolBox.size() * symbolScale;
            const QRectF symbol(symbolBox.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
            target.drawImage(symbol,
                             SwiftUI::symbolImage(model_.statusSymbolName(), metrics.pillSymbolSize,
                                                  SwiftUI::FontWeight::medium, overlayQColor(accent)));
            target.setFont(pillFont);
            target.setPen(overlayQColor(1, 1, 1, 0.95));
            target.drawText(QRectF(symbolBox.right() + 8, pill.top(), textWidth + 1, pillHeight),
                            Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(snapshot.title));
            if (!acknowledgement || !terminal) {
                // The acknowledged detail lives in its scroll view.
                QFont detail = font();
                detail.setPixelSize(static_cast<int>(metrics.detailSize));
                target.setFont(detail);
                target.setPen(overlayQColor(1, 1, 1, 0.6));
                target.drawText(QRectF(status.left(), pill.bottom() + 10, status.width(), metrics.detailSize * 2.8),
                                Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                QString::fromStdString(terminal ? model_.detailText() : snapshot.text));
            }
        });
    });
}

} // namespace Workspace
