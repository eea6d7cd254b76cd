#include "Platform/AppKit/Views/AVPlayerView.hpp"

#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

AVPlayerView::AVPlayerView(QWidget* parent) : NSView(parent), playButton_(new QPushButton(QStringLiteral("Play"), this)) {
    QObject::connect(playButton_, &QPushButton::clicked, [this] {
        playing_ = !playing_;
        playButton_->setText(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
    });
}

void AVPlayerView::setControlsStyle(AVPlayerViewControlsStyle style) {
    controlsStyle_ = style;
    playButton_->setVisible(style != AVPlayerViewControlsStyle::none);
}

QWidget* AVPlayerView::hitTest(QPointF point) {
    if (!rect().contains(point.toPoint())) {
        return nullptr;
    }
    QWidget* child = childAt(point.toPoint());
    return child ? child : this;
}

void AVPlayerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 22));
    NSView::paintEvent(event);
}

void AVPlayerView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    playButton_->setGeometry((width() - 70) / 2, height() - 34, 70, 26);
}
