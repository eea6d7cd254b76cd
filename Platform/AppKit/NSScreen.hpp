#pragma once

#include "Platform/AppKit/NSEdgeInsets.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One screen of the simulated Mac. Frames are in AppKit coordinates: origin at the bottom-left corner of the
// first screen, y growing upwards. A display keeps its screen object while it stays connected; every read of the
// screen list refreshes the objects' values.
class NSScreen : public NSObject {
public:
    // The first screen holds the menu bar (its frame starts at the origin).
    static std::vector<std::shared_ptr<NSScreen>> screens();
    // The screen of this program's key window; without one, the screen with the active menu bar.
    static std::shared_ptr<NSScreen> mainScreen();

    // Whether each display has desktops of its own (the "Displays have separate Spaces" setting).
    static bool screensHaveSeparateSpaces();

    // A screen with no display behind it, for code that only reads a screen's values.
    static std::shared_ptr<NSScreen> make(CGRect frame, CGRect visibleFrame, CFValue::Dictionary deviceDescription,
                                          std::string localizedName, CGFloat backingScaleFactor = 2);

    CGRect frame() const;
    CGRect visibleFrame() const;
    CGFloat backingScaleFactor() const;
    std::string localizedName() const;
    // "NSScreenNumber" (the display number), "NSDeviceSize" and "NSDeviceResolution".
    CFValue::Dictionary deviceDescription() const;

    NSScreen() = default;

private:
    mutable std::mutex mutex_;
    CGRect frame_{};
    CGRect visibleFrame_{};
    CGFloat backingScaleFactor_ = 2;
    std::string localizedName_;
    CFValue::Dictionary deviceDescription_;
    // What the description of a display's screen was made from: its number, size in points and scale.
    struct Described {
        std::uint32_t display = 0;
        double width = 0;
        double height = 0;
        double scale = 0;
        friend bool operator==(const Described&, const Described&) = default;
    };
    std::optional<Described> described_;

    friend struct NSScreenRegistry;

public:
    // MARK: Safe area
    // The edges of the frame that content should keep clear of (the camera housing's band at the top).
    NSEdgeInsets safeAreaInsets() const;

private:
    NSEdgeInsets safeAreaInsets_{};
};
