#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWindow.hpp"

#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace MacToastKit {

// The view of one toast: an optional 16-point icon and the message on a rounded glass (or material) background.
// A tap on the row (not its padding) dismisses it.
class ToastView final : public QWidget {
public:
    ToastView(std::string message, std::shared_ptr<NSImage> icon, std::weak_ptr<NSPanel> panel = {},
              QWidget* parent = nullptr);

    const std::string& message() const { return message_; }
    const std::shared_ptr<NSImage>& icon() const { return icon_; }
    std::shared_ptr<NSPanel> panel() const { return panel_.lock(); }
    // The part that takes a tap: the row inside the padding.
    QRect rowRect() const;

    // Fades the panel out and orders it out; nothing when the panel is gone. The registry is left alone.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::string message_;
    std::shared_ptr<NSImage> icon_;
    std::weak_ptr<NSPanel> panel_;
};

// Shows toasts: at most one per display, in a floating non-activating panel. Instances hold nothing; the panels
// shown live in one registry for the process, by display number. Main thread only.
class ToastWindowController {
public:
    // Where the toast sits in the display's visible frame; all but `center` carry a margin in points.
    struct ToastPosition {
        enum class Kind { topLeft, topRight, topCenter, bottomLeft, bottomRight, bottomCenter, center };
        Kind kind = Kind::center;
        double margin = 0;

        static ToastPosition topLeft(double margin) { return {Kind::topLeft, margin}; }
        static ToastPosition topRight(double margin) { return {Kind::topRight, margin}; }
        static ToastPosition topCenter(double margin) { return {Kind::topCenter, margin}; }
        static ToastPosition bottomLeft(double margin) { return {Kind::bottomLeft, margin}; }
        static ToastPosition bottomRight(double margin) { return {Kind::bottomRight, margin}; }
        static ToastPosition bottomCenter(double margin) { return {Kind::bottomCenter, margin}; }
        static ToastPosition center() { return {Kind::center, 0}; }

        // The panel's lower-left corner for a panel of `size` in `visibleFrame`.
        CGPoint origin(CGRect visibleFrame, CGSize size) const;
    };

    static constexpr double defaultDuration = 3;
    static constexpr double fadeDuration = 0.3;

    // Replaces the toast on the screen's display (at once, without animation) and shows the message: fading in,
    // then after `duration` (3 s when absent) from the end of the fade-in fading out and closing.
    void show(const std::string& message, std::shared_ptr<NSImage> icon, std::optional<double> duration,
              ToastPosition position, const std::shared_ptr<NSScreen>& screen);

    // The panels showing a toast now, by display number.
    static std::map<std::uint32_t, std::shared_ptr<NSPanel>>& panelsByDisplay();
    // The display number of a screen: its "NSScreenNumber", or the main display's when it has none.
    static std::uint32_t displayNumber(const NSScreen& screen);
};

} // namespace MacToastKit
