#pragma once

#include <cstdint>

// Result codes, identifiers and constants shared by the window-server stand-ins.

using CGError = std::int32_t;
inline constexpr CGError kCGErrorSuccess = 0;
inline constexpr CGError kCGErrorFailure = 1000;
inline constexpr CGError kCGErrorIllegalArgument = 1001;
inline constexpr CGError kCGErrorInvalidConnection = 1002;
inline constexpr CGError kCGErrorNoneAvailable = 1011;

using CGDirectDisplayID = std::uint32_t;
using CGWindowID = std::uint32_t;
using CGWindowLevel = std::int32_t;
using CGSConnectionID = std::int32_t;
using CGSSpaceID = std::uint64_t;
inline constexpr CGDirectDisplayID kCGNullDirectDisplay = 0;
inline constexpr CGWindowID kCGNullWindowID = 0;

// Window levels.
inline constexpr CGWindowLevel kCGMinimumWindowLevel = -2147483643;
inline constexpr CGWindowLevel kCGDesktopWindowLevel = kCGMinimumWindowLevel + 20;
inline constexpr CGWindowLevel kCGDesktopIconWindowLevel = kCGDesktopWindowLevel + 20;
inline constexpr CGWindowLevel kCGBackstopMenuLevel = -20;
inline constexpr CGWindowLevel kCGNormalWindowLevel = 0;
inline constexpr CGWindowLevel kCGFloatingWindowLevel = 3;
inline constexpr CGWindowLevel kCGTornOffMenuWindowLevel = 3;
inline constexpr CGWindowLevel kCGModalPanelWindowLevel = 8;
inline constexpr CGWindowLevel kCGUtilityWindowLevel = 19;
inline constexpr CGWindowLevel kCGDockWindowLevel = 20;
inline constexpr CGWindowLevel kCGMainMenuWindowLevel = 24;
inline constexpr CGWindowLevel kCGStatusWindowLevel = 25;
inline constexpr CGWindowLevel kCGPopUpMenuWindowLevel = 101;
inline constexpr CGWindowLevel kCGOverlayWindowLevel = 102;
inline constexpr CGWindowLevel kCGScreenSaverWindowLevel = 1000;

// Window-list options.
using CGWindowListOption = std::uint32_t;
inline constexpr CGWindowListOption kCGWindowListOptionAll = 0;
inline constexpr CGWindowListOption kCGWindowListOptionOnScreenOnly = 1 << 0;
inline constexpr CGWindowListOption kCGWindowListOptionOnScreenAboveWindow = 1 << 1;
inline constexpr CGWindowListOption kCGWindowListOptionOnScreenBelowWindow = 1 << 2;
inline constexpr CGWindowListOption kCGWindowListOptionIncludingWindow = 1 << 3;
inline constexpr CGWindowListOption kCGWindowListExcludeDesktopElements = 1 << 4;

// Display reconfiguration flags.
using CGDisplayChangeSummaryFlags = std::uint32_t;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayBeginConfigurationFlag = 1 << 0;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayMovedFlag = 1 << 1;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplaySetMainFlag = 1 << 2;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplaySetModeFlag = 1 << 3;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayAddFlag = 1 << 4;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayRemoveFlag = 1 << 5;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayEnabledFlag = 1 << 8;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayDisabledFlag = 1 << 9;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayMirrorFlag = 1 << 10;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayUnMirrorFlag = 1 << 11;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayDesktopShapeChangedFlag = 1 << 12;

// A process as the process manager names it.
struct ProcessSerialNumber {
    std::uint32_t highLongOfPSN = 0;
    std::uint32_t lowLongOfPSN = 0;
};
using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus procNotFound = -600;
