#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"

void NSWindow::Animator::setFrame(CGRect frame, bool display) {
    auto& window = window_;
    if (!NSAnimationContext::changesAnimate()) {
        window.setFrame(frame, display);
        return;
    }
    double duration = CATransaction::animationDuration();
    // The model (and the machine's reports) take the new frame at once; the machine draws the window moving.
    window.applyFrame(frame, true, duration);
    if (window.frameAnimation_ != 0) {
        CAAnimationDriver::shared().cancelTimedAnimation(window.frameAnimation_);
    }
    // Each frame of the motion shows, and the group's completion waits for its end.
    std::weak_ptr<NSWindow> weak = window.weak_from_this();
    window.frameAnimation_ = CAAnimationDriver::shared().addTimedAnimation(
        duration,
        [weak](double) {
            if (auto held = weak.lock()) {
                held->contentStateChanged();
            }
        },
        [weak](bool) {
            if (auto held = weak.lock()) {
                held->frameAnimation_ = 0;
            }
        });
}

void NSWindow::Animator::setFrameOrigin(CGPoint origin) {
    auto frame = window_.frame();
    setFrame(CGRectMake(origin.x, origin.y, frame.size.width, frame.size.height));
}

void NSWindow::Animator::setAlphaValue(double alpha) {
    auto& window = window_;
    if (!NSAnimationContext::changesAnimate()) {
        window.setAlphaValue(alpha);
        return;
    }
    double from = window.presentationAlphaValue();
    window.setAlphaValue(alpha);
    double to = window.alphaValue();
    if (window.alphaAnimation_ != 0) {
        CAAnimationDriver::shared().cancelTimedAnimation(window.alphaAnimation_);
    }
    auto timing = CATransaction::animationTimingFunction();
    window.presentationAlpha_ = from;
    std::weak_ptr<NSWindow> weak = window.weak_from_this();
    window.alphaAnimation_ = CAAnimationDriver::shared().addTimedAnimation(
        CATransaction::animationDuration(),
        [weak, from, to, timing](double progress) {
            if (auto held = weak.lock()) {
                double eased = timing ? timing->evaluate(progress) : progress;
                held->presentationAlpha_ = from + (to - from) * eased;
                held->contentStateChanged();
            }
        },
        [weak](bool) {
            if (auto held = weak.lock()) {
                held->presentationAlpha_.reset();
                held->alphaAnimation_ = 0;
                held->contentStateChanged();
            }
        });
}
