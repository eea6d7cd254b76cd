#pragma once

#include <QRectF>

#include <any>
#include <cstdint>
#include <memory>

class NSView;

using NSTrackingAreaOptions = std::uint64_t;
inline constexpr NSTrackingAreaOptions NSTrackingMouseEnteredAndExited = 0x01;
inline constexpr NSTrackingAreaOptions NSTrackingMouseMoved = 0x02;
inline constexpr NSTrackingAreaOptions NSTrackingCursorUpdate = 0x04;
inline constexpr NSTrackingAreaOptions NSTrackingActiveWhenFirstResponder = 0x10;
inline constexpr NSTrackingAreaOptions NSTrackingActiveInKeyWindow = 0x20;
inline constexpr NSTrackingAreaOptions NSTrackingActiveInActiveApp = 0x40;
inline constexpr NSTrackingAreaOptions NSTrackingActiveAlways = 0x80;
inline constexpr NSTrackingAreaOptions NSTrackingAssumeInside = 0x100;
inline constexpr NSTrackingAreaOptions NSTrackingInVisibleRect = 0x200;
inline constexpr NSTrackingAreaOptions NSTrackingEnabledDuringMouseDrag = 0x400;

// A region of a view that hears the pointer: entering and leaving it, moving in it, the cursor over it. When it is
// active is one of its options (always; in the active application; in the key window; when its view is first
// responder); with `NSTrackingInVisibleRect` its rectangle is the view's visible rectangle. The events go to its
// owner (a view, by default the one it is added to). Rectangles are in the view's coordinates.
class NSTrackingArea {
public:
    NSTrackingArea(QRectF rect, NSTrackingAreaOptions options, NSView* owner = nullptr, std::any userInfo = {})
        : rect_(rect), options_(options), owner_(owner), userInfo_(std::move(userInfo)) {}

    QRectF rect() const { return rect_; }
    NSTrackingAreaOptions options() const { return options_; }
    NSView* owner() const { return owner_; }
    const std::any& userInfo() const { return userInfo_; }

private:
    friend class NSView;
    QRectF rect_;
    NSTrackingAreaOptions options_;
    NSView* owner_;
    std::any userInfo_;
    // Whether the pointer is inside now.
    bool inside_ = false;
};
