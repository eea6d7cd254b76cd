#pragma once

#include "Platform/AppKit/Views/NSView.hpp"

#include <QPointer>

class QPushButton;

enum class AVPlayerViewControlsStyle : std::int64_t { none = 0, inlineStyle = 1, floating = 2, minimal = 3 };

// The video player view: a dark surface with its playback controls (a play/pause button) over it. No video is
// decoded here; the controls' state is data. `hitTest` says which of its views a mouse event at a point (in
// the view's coordinates) is for. A subclass that answers none for every point also makes itself transparent
// to the window's mouse routing, so events reach what lies beneath it.
class AVPlayerView : public NSView {
public:
    explicit AVPlayerView(QWidget* parent = nullptr);

    AVPlayerViewControlsStyle controlsStyle() const { return controlsStyle_; }
    void setControlsStyle(AVPlayerViewControlsStyle style);
    bool isPlaying() const { return playing_; }
    QPushButton* playButton() const { return playButton_; }

    virtual QWidget* hitTest(QPointF point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AVPlayerViewControlsStyle controlsStyle_ = AVPlayerViewControlsStyle::inlineStyle;
    QPushButton* playButton_;
    bool playing_ = false;
};
