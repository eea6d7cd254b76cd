#include "Workspace/RestoreOverlayViews/WorkspaceRestoreStatusView.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace Workspace {

using namespace RestoreOverlayPainting;

WorkspaceRestoreStatusView::WorkspaceRestoreStatusView(WorkspaceRestoreActivity activity,
                                                       std::optional<std::string> displayIdentifier,
                                                       std::function<void()> dismiss,
                                                       std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState,
                                                       QWidget* parent)
    : NSView(parent), model_(std::move(activity), std::move(displayIdentifier)), dismiss_(std::move(dismiss)),
      dismissalState_(std::move(dismissalState)) {
    reduceMotion_ = NSWorkspace::sharedWorkspace().accessibilityDisplayShouldReduceMotion();
    // The glow is drawn by the card under its content; the widget only keeps the pulse.
    glow_ = new WorkspaceRestoreEdgeGlow(model_.accentColor(), !model_.isTerminal(), reduceMotion_, this);
    glow_->setRepaintTarget(this);
    glow_->hide();
    closeButton_ = new QPushButton(QString::fromStdString(WorkspaceResourceBundle::localizedString("Close")), this);
    closeButton_->setMinimumWidth(72);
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
    QPointer<WorkspaceRestoreStatusView> self(this);
    auto queued = renderQueued_;
    Observation::withObservationTracking(
        [&] {
            // Everything read here is what the card shows.
            model_.noteSnapshot();
            const bool terminal = model_.isTerminal();
            glow_->setValues(model_.accentColor(), !terminal, reduceMotion_);
            auto rows = model_.visibleBindings();
            const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
            if (rows.empty()) {
                delete grid_;
                grid_ = nullptr;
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
                    grid_ = new WorkspaceRestoreAppGridView(std::move(inputs), this);
                    grid_->show();
                } else {
                    grid_->setInputs(std::move(inputs));
                }
            }
            closeButton_->setVisible(requiresAcknowledgement(model_.activity()));
            (void)model_.detailText();
            if (dismissalState_) {
                const auto& duration = dismissalState_->irisDuration();
                if (duration && !fadeStart_) {
                    fadeStart_ = CACurrentMediaTime();
                    fadeDuration_ = WorkspaceRestoreStatusModel::dismissalFadeShare * *duration;
                    fadeLink_ = displayLink([this](CADisplayLink&) {
                        if (fadeStart_ && CACurrentMediaTime() - *fadeStart_ >= fadeDuration_) {
                            fadeLink_.reset();
                        }
                        update();
                    });
                } else if (!duration) {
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
                    self->render();
                }
                co_return;
            });
        });
    layoutChildren();
    update();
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

void WorkspaceRestoreStatusView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    render();
}

WorkspaceRestoreStatusView::ColumnGeometry
WorkspaceRestoreStatusView::columnGeometry(const WorkspaceRestoreStatusModel::Metrics& metrics) const {
    // Title, grid, status block, stacked and centred.
    ColumnGeometry column;
    column.left = (width() - metrics.contentWidth) / 2;
    column.titleHeight = metrics.titleSize * 1.3;
    column.gridHeight = grid_ ? std::min(metrics.gridHeight, grid_->contentHeight()) : metrics.placeholderMinimumHeight;
    const double blockHeight = column.titleHeight + metrics.columnSpacing + column.gridHeight + metrics.columnSpacing +
                               metrics.statusMinimumHeight;
    column.titleTop = std::max(24.0, (height() - blockHeight) / 2);
    column.gridTop = column.titleTop + column.titleHeight + metrics.columnSpacing;
    column.statusTop = column.gridTop + column.gridHeight + metrics.columnSpacing;
    return column;
}

void WorkspaceRestoreStatusView::layoutChildren() {
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    const auto column = columnGeometry(metrics);
    if (grid_) {
        grid_->setGeometry(QRectF(column.left, column.gridTop, metrics.contentWidth, column.gridHeight).toRect());
    }
    const double statusTop = column.statusTop;
    const QSize buttonSize = closeButton_->sizeHint().expandedTo(QSize(72, 0));
    closeButton_->setGeometry(static_cast<int>(width() / 2.0 - buttonSize.width() / 2.0),
                              static_cast<int>(statusTop + metrics.statusMinimumHeight + 4), buttonSize.width(),
                              buttonSize.height());
}

void WorkspaceRestoreStatusView::paintEvent(QPaintEvent* event) {
    NSView::paintEvent(event);
    QPainter painter(this);
    glow_->paintGlow(painter, size());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(columnOpacity());
    const auto metrics = WorkspaceRestoreStatusModel::metrics(width(), height());
    const auto column = columnGeometry(metrics);
    const double columnLeft = column.left;
    const double top = column.titleTop;
    const double titleHeight = column.titleHeight;
    const double gridHeight = column.gridHeight;
    QFont title = font();
    title.setPixelSize(static_cast<int>(metrics.titleSize));
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(columnLeft, top, metrics.contentWidth, titleHeight), Qt::AlignCenter | Qt::TextWordWrap,
                     QString::fromStdString(model_.activity().profile.name));

    const double gridTop = column.gridTop;
    if (!grid_) {
        const double symbol = metrics.placeholderSymbolSize;
        painter.drawImage(QRectF(width() / 2.0 - symbol / 2, gridTop, symbol, symbol),
                          overlaySymbol("display", QSizeF(symbol, symbol), overlayQColor(1, 1, 1, 0.35)));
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
    if (!model_.isTerminal()) {
        const auto lines = shownRunningLines();
        QFont running = font();
        running.setPixelSize(static_cast<int>(metrics.runningTitleSize));
        running.setWeight(QFont::Medium);
        painter.setFont(running);
        painter.setPen(overlayQColor(1, 1, 1, 0.92));
        painter.drawText(QRectF(status.left(), status.top(), status.width(), metrics.runningTitleSize * 1.4),
                         Qt::AlignCenter, QString::fromStdString(lines.title));
        QFont text = font();
        text.setPixelSize(static_cast<int>(metrics.runningTextSize));
        painter.setFont(text);
        painter.setPen(overlayQColor(1, 1, 1, 0.6));
        painter.drawText(QRectF(status.left(), status.top() + metrics.runningTitleSize * 1.4 + 8, status.width(),
                                metrics.runningTextSize * 2.8),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(lines.text));
        return;
    }
    const auto accent = model_.accentColor();
    const auto snapshot = model_.statusSnapshot();
    QFont pillFont = font();
    pillFont.setPixelSize(static_cast<int>(metrics.pillTitleSize));
    pillFont.setWeight(QFont::DemiBold);
    const QFontMetricsF pillMetrics(pillFont);
    const double textWidth = pillMetrics.horizontalAdvance(QString::fromStdString(snapshot.title));
    const double pillWidth = metrics.pillSymbolSize + 8 + textWidth + 2 * metrics.pillPaddingHorizontal;
    const double pillHeight = std::max(metrics.pillSymbolSize, pillMetrics.height()) + 2 * metrics.pillPaddingVertical;
    const QRectF pill(width() / 2.0 - pillWidth / 2, status.top(), pillWidth, pillHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    painter.fillPath(capsule, overlayQColor(accent, 0.14));
    painter.setPen(QPen(overlayQColor(accent, 0.3), 1));
    painter.drawPath(capsule);
    const QRectF symbol(pill.left() + metrics.pillPaddingHorizontal, pill.center().y() - metrics.pillSymbolSize / 2,
                        metrics.pillSymbolSize, metrics.pillSymbolSize);
    painter.drawImage(symbol, overlaySymbol(model_.statusSymbolName(), symbol.size(), overlayQColor(accent)));
    painter.setFont(pillFont);
    painter.setPen(overlayQColor(1, 1, 1, 0.95));
    painter.drawText(QRectF(symbol.right() + 8, pill.top(), textWidth + 1, pillHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(snapshot.title));
    QFont detail = font();
    detail.setPixelSize(static_cast<int>(metrics.detailSize));
    painter.setFont(detail);
    painter.setPen(overlayQColor(1, 1, 1, requiresAcknowledgement(model_.activity()) ? 0.7 : 0.6));
    const double detailHeight = requiresAcknowledgement(model_.activity()) ? metrics.detailScrollHeight
                                                                             : metrics.detailSize * 2.8;
    painter.drawText(QRectF(status.left(), pill.bottom() + 10, status.width(), detailHeight),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(model_.detailText()));
}

} // namespace Workspace
