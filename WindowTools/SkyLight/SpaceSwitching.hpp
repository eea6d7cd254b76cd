#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WindowTools {

// Brings a desktop to the front of its display the way a user would: by a synthetic Dock swipe, one triplet of
// gesture events per desktop step, when the trackpad's horizontal swipe switches desktops (or, up to system 26,
// when no such preference exists); otherwise by the desktop's system hot key. Nothing is reported: the caller
// verifies the switch by reading the displays' desktops afresh.
class SpaceSwitching {
public:
    static constexpr std::int64_t eventTag = ('Q' << 24) | ('D' << 16) | ('S' << 8) | 'P';
    static constexpr Concurrency::Duration gesturePause = Concurrency::milliseconds(100);
    static constexpr Concurrency::Duration hotKeyPause = Concurrency::milliseconds(400);

    static const std::vector<std::string>& swipeSettingNotificationNames();

    // True when the key names a numbered desktop that the method chosen now can act on.
    static bool canSwitchToSpace(const std::string& spaceUUID);
    static Concurrency::Task<void> switchToSpace(std::string spaceUUID);
    static Concurrency::Task<void> switchToSpace(std::int64_t number);
    static Concurrency::Task<void> switchToSpace(std::uint64_t spaceID, std::shared_ptr<NSScreen> screen);
    static bool isSwipeGestureEnabled();

    // The steps from the display's current desktop to the target, full-screen desktops included; nothing when
    // either is not found.
    static std::optional<std::int64_t> desktopStepCount(std::uint64_t spaceID, const NSScreen& screen);
    // The key-down event of desktop N's hot key, with its modifiers; nothing when it cannot be made.
    static CGEventRef hotKeyEvent(std::int64_t number);
    // The swipe event with its device data attached, or nothing.
    static CGEventRef attachingHIDData(const CGEventRef& swipe);
    // Builds and posts the gesture for `steps` desktop steps towards the screen; false when nothing was posted
    // (or, for the older form, when it stopped part-way).
    static bool postOlderGesture(std::int64_t steps, const NSScreen& screen);
    static bool postNewerGesture(std::int64_t steps, const NSScreen& screen);

private:
    static Concurrency::Task<void> performSwitch(std::uint64_t spaceID, std::shared_ptr<NSScreen> screen,
                                                 std::int64_t number);
    static Concurrency::Task<void> pause(Concurrency::Duration duration);
};

} // namespace WindowTools
