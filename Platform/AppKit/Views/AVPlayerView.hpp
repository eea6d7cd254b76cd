#pragma once

#include "Platform/AppKit/Views/NSView.hpp"

#include <memory>
#include <string>

class QToolButton;

// A player of one item. No video is decoded here: the player keeps its item and its rate, which is what the views
// that show it read.
class AVPlayer {
public:
    AVPlayer() = default;
    explicit AVPlayer(std::string url) : url_(std::move(url)) {}

    const std::string& url() const { return url_; }
    double rate() const { return rate_; }
    void setRate(double rate) { rate_ = rate; }
    void play() { rate_ = 1; }
    void pause() { rate_ = 0; }

private:
    std::string url_;
    double rate_ = 0;
};

enum class AVPlayerViewControlsStyle : std::int64_t { none = 0, inlineStyle = 1, floating = 2, minimal = 3 };

using AVLayerVideoGravity = std::string;
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const AVLayerVideoGravity AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

// A view that shows a player's picture (black here) with playback controls along its bottom edge: a play/pause
// button, shown while there is a player and the style is not `none`. A subclass that declines hit tests lets
// clicks and drags through, so its controls can never be operated.
class AVPlayerView : public NSView {
public:
    explicit AVPlayerView(QWidget* parent = nullptr);

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);
    AVPlayerViewControlsStyle controlsStyle() const { return controlsStyle_; }
    void setControlsStyle(AVPlayerViewControlsStyle style);
    const AVLayerVideoGravity& videoGravity() const { return videoGravity_; }
    void setVideoGravity(AVLayerVideoGravity gravity) { videoGravity_ = std::move(gravity); }

    bool isPlaying() const { return player_ && player_->rate() != 0; }

    // The play/pause control.
    QToolButton* playPauseButton() const { return playPause_; }

    // Which of its views a mouse event at `point` (in the view's coordinates) is for; none outside the view. A
    // subclass that answers none everywhere also declines hit tests, so the window routes nothing to it.
    virtual QWidget* hitTest(QPointF point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateControls();

    std::shared_ptr<AVPlayer> player_;
    AVPlayerViewControlsStyle controlsStyle_ = AVPlayerViewControlsStyle::inlineStyle;
    AVLayerVideoGravity videoGravity_ = AVLayerVideoGravityResizeAspect;
    QToolButton* playPause_ = nullptr;
};
