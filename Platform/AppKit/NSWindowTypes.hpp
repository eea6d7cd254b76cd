/*
 * Defines the plain values that window code shares, with no logic of its own. Style masks,
 * collection behaviours and occlusion states are bit sets combined with bitwise or, while levels,
 * responses and the enumerations are single values to compare whole. The numbers follow AppKit's,
 * so they must stay as they are even where they leave gaps. Everything is inline, so the header
 * can be included in many sources and still yield one definition of each constant.
 */
#pragma once

#include <cstdint>
#include <string>

// The numbers of windows and panels: style masks, levels, collection behaviours, buttons, responses, and the
// names of the notifications windows post.

using NSWindowStyleMask = std::uint64_t;
// Zero is the absence of the other bits, so a bitwise and with it is always zero. Compare the
// whole mask to test for it.
inline constexpr NSWindowStyleMask NSWindowStyleMaskBorderless = 0;
// Titled, closable and resizable together make 1 + 2 + 8 = 11. The shifted 1 is an int, so a flag
// from bit 31 up would need a 64-bit 1.
inline constexpr NSWindowStyleMask NSWindowStyleMaskTitled = 1 << 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskClosable = 1 << 1;
inline constexpr NSWindowStyleMask NSWindowStyleMaskMiniaturizable = 1 << 2;
inline constexpr NSWindowStyleMask NSWindowStyleMaskResizable = 1 << 3;
inline constexpr NSWindowStyleMask NSWindowStyleMaskUtilityWindow = 1 << 4;
// Bits 5 and 6 have no name here, so the flags are not consecutive.
inline constexpr NSWindowStyleMask NSWindowStyleMaskNonactivatingPanel = 1 << 7;
inline constexpr NSWindowStyleMask NSWindowStyleMaskHUDWindow = 1 << 13;
inline constexpr NSWindowStyleMask NSWindowStyleMaskFullSizeContentView = 1 << 15;

using NSWindowLevel = std::int64_t;
// A higher level is in front of a lower one whatever the order within each: a floating window at 3
// covers a normal one at 0.
inline constexpr NSWindowLevel NSNormalWindowLevel = 0;
inline constexpr NSWindowLevel NSFloatingWindowLevel = 3;
// Equal to the floating level, so the two share one layer and the level alone cannot tell them
// apart.
inline constexpr NSWindowLevel NSSubmenuWindowLevel = 3;
inline constexpr NSWindowLevel NSModalPanelWindowLevel = 8;
inline constexpr NSWindowLevel NSMainMenuWindowLevel = 24;
inline constexpr NSWindowLevel NSStatusWindowLevel = 25;
// Well above the main menu at 24 and status windows at 25, so an open menu is not hidden by
// either.
inline constexpr NSWindowLevel NSPopUpMenuWindowLevel = 101;
inline constexpr NSWindowLevel NSScreenSaverWindowLevel = 1000;

using NSWindowCollectionBehavior = std::uint64_t;
// No bits set, which means no explicit choice rather than a behaviour that can be tested with a
// bitwise and.
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorDefault = 0;
// Joining all spaces and moving to the active one are alternatives, but the integer type does not
// stop both bits from being set.
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorMoveToActiveSpace = 1 << 1;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorManaged = 1 << 2;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorTransient = 1 << 3;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorStationary = 1 << 4;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorParticipatesInCycle = 1 << 5;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorIgnoresCycle = 1 << 6;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorFullScreenPrimary = 1 << 7;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorFullScreenAuxiliary = 1 << 8;
inline constexpr NSWindowCollectionBehavior NSWindowCollectionBehaviorFullScreenNone = 1 << 9;

// Scoped, so a button needs an explicit cast to become a number.
enum class NSWindowButton : std::uint64_t { closeButton = 0, miniaturizeButton = 1, zoomButton = 2 };

// Unscoped, so the names are used without a prefix and convert to integers implicitly.
enum NSBackingStoreType : std::uint64_t { NSBackingStoreRetained = 0, NSBackingStoreNonretained = 1, NSBackingStoreBuffered = 2 };

// The value 1 is not used, so the numbers cannot serve as indexes into a packed table.
enum class NSWindowAnimationBehavior : std::int64_t {
    defaultBehavior = 0,
    none = 2,
    documentWindow = 3,
    utilityWindow = 4,
    alertPanel = 5,
};

enum class NSWindowTitleVisibility : std::int64_t { visible = 0, hidden = 1 };
enum class NSTitlebarSeparatorStyle : std::int64_t { automatic = 0, none = 1, line = 2, shadow = 3 };

// Out is zero and takes the window off the screen, while the signs of the other two give the side
// of the reference window.
enum NSWindowOrderingMode : std::int64_t { NSWindowAbove = 1, NSWindowBelow = -1, NSWindowOut = 0 };

using NSWindowOcclusionState = std::uint64_t;
// This is bit 1, so its value is 2. Test it with a bitwise and, not by comparing with 1.
inline constexpr NSWindowOcclusionState NSWindowOcclusionStateVisible = 1 << 1;

// What a modal session or sheet answers; alerts answer 1000 for their first button, 1001 for the second …
using NSModalResponse = std::int64_t;
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
// The session codes are negative, which keeps them apart from OK, Cancel and the alert buttons.
inline constexpr NSModalResponse NSModalResponseStop = -1000;
inline constexpr NSModalResponse NSModalResponseAbort = -1001;
inline constexpr NSModalResponse NSModalResponseContinue = -1002;
// Subtracting this from an alert's response gives the button's index from zero: 1002 - 1000 = 2
// for the third.
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

// The title bar's height of a titled window whose content does not extend under it.
inline constexpr double NSWindowTitleBarHeight = 28;

// Posted to the default centre with the window as the object.
inline const std::string NSWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
// The text of each name equals its identifier, here and below, so a literal spelling refers to the
// same notification.
inline const std::string NSWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline const std::string NSWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";
inline const std::string NSWindowDidResignMainNotification = "NSWindowDidResignMainNotification";
inline const std::string NSWindowDidMoveNotification = "NSWindowDidMoveNotification";
inline const std::string NSWindowDidResizeNotification = "NSWindowDidResizeNotification";
inline const std::string NSWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline const std::string NSWindowDidChangeScreenNotification = "NSWindowDidChangeScreenNotification";
inline const std::string NSWindowDidChangeBackingPropertiesNotification =
    "NSWindowDidChangeBackingPropertiesNotification";
inline const std::string NSWindowDidChangeOcclusionStateNotification = "NSWindowDidChangeOcclusionStateNotification";
inline const std::string NSWindowDidMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
inline const std::string NSWindowDidDeminiaturizeNotification = "NSWindowDidDeminiaturizeNotification";
inline const std::string NSWindowWillBeginSheetNotification = "NSWindowWillBeginSheetNotification";
inline const std::string NSWindowDidEndSheetNotification = "NSWindowDidEndSheetNotification";
inline const std::string NSWindowWillStartLiveResizeNotification = "NSWindowWillStartLiveResizeNotification";
inline const std::string NSWindowDidEndLiveResizeNotification = "NSWindowDidEndLiveResizeNotification";

// Posted by the application object.
inline const std::string NSApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline const std::string NSApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";
