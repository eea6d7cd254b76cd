#include "Platform/AppKit/Views/AVPlayerView.hpp"

#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

namespace {

constexpr int playerControlsHeight = 28;

} // namespace

AVPlayerView::AVPlayerView(QWidget* parent) : NSView(parent), playPause_(new QToolButton(this)) {
    playPause_->setAccessibleName(QStringLiteral("Play"));
    playPause_->setText(QStringLiteral("Play"));
    QObject::connect(playPause_, &QToolButton::clicked, playPause_, [this] {
        if (!player_) {
            return;
        }
        player_->rate() == 0 ? player_->play() : player_->pause();
        updateControls();
    });
    updateControls();
}

void AVPlayerView::setPlayer(std::shared_ptr<AVPlayer> player) {
    player_ = std::move(player);
    updateControls();
    update();
}

void AVPlayerView::setControlsStyle(AVPlayerViewControlsStyle style) {
    controlsStyle_ = style;
    updateControls();
}

void AVPlayerView::updateControls() {
    playPause_->setVisible(player_ && controlsStyle_ != AVPlayerViewControlsStyle::none);
    auto title = player_ && player_->rate() != 0 ? QStringLiteral("Pause") : QStringLiteral("Play");
    playPause_->setText(title);
    playPause_->setAccessibleName(title);
    playPause_->setGeometry(0, std::max(0, height() - playerControlsHeight), width(), playerControlsHeight);
}

QWidget* AVPlayerView::hitTest(QPointF point) {
    if (!rect().contains(point.toPoint())) {
        return nullptr;
    }
    QWidget* child = childAt(point.toPoint());
    return child ? child : this;
}

void AVPlayerView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    updateControls();
}

void AVPlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}
