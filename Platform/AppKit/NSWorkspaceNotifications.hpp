#pragma once

#include <string>

// Names of the notifications the workspace, the application and the system post, and the keys of their user
// info. The simulated Mac posts them; the product observes them.

inline const std::string NSWorkspaceDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
inline const std::string NSWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";
inline const std::string NSWorkspaceDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";
inline const std::string NSWorkspaceDidDeactivateApplicationNotification =
    "NSWorkspaceDidDeactivateApplicationNotification";
inline const std::string NSWorkspaceDidHideApplicationNotification = "NSWorkspaceDidHideApplicationNotification";
inline const std::string NSWorkspaceDidUnhideApplicationNotification = "NSWorkspaceDidUnhideApplicationNotification";
inline const std::string NSWorkspaceActiveSpaceDidChangeNotification = "NSWorkspaceActiveSpaceDidChangeNotification";
inline const std::string NSWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline const std::string NSWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
inline const std::string NSWorkspaceScreensDidSleepNotification = "NSWorkspaceScreensDidSleepNotification";
inline const std::string NSWorkspaceScreensDidWakeNotification = "NSWorkspaceScreensDidWakeNotification";
inline const std::string NSWorkspaceSessionDidBecomeActiveNotification =
    "NSWorkspaceSessionDidBecomeActiveNotification";
inline const std::string NSWorkspaceSessionDidResignActiveNotification =
    "NSWorkspaceSessionDidResignActiveNotification";

inline const std::string NSWorkspaceApplicationKey = "NSWorkspaceApplicationKey";

// Posted to the default centre when displays are added, removed or rearranged.
inline const std::string NSApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";

// Distributed notifications of the screen lock.
inline const std::string screenIsLockedNotification = "com.apple.screenIsLocked";
inline const std::string screenIsUnlockedNotification = "com.apple.screenIsUnlocked";

// Posted to the workspace's centre when reduce transparency or increase contrast changes.
inline const std::string NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";
// Posted to the default centre when the system colours change.
inline const std::string NSSystemColorsDidChangeNotification = "NSSystemColorsDidChangeNotification";
// Distributed when the system's appearance changes between light and dark.
inline const std::string AppleInterfaceThemeChangedNotification = "AppleInterfaceThemeChangedNotification";
