#pragma once

#include <string>

// The keys of a window-list dictionary.
inline const std::string kCGWindowNumber = "kCGWindowNumber";
inline const std::string kCGWindowStoreType = "kCGWindowStoreType";
inline const std::string kCGWindowLayer = "kCGWindowLayer";
inline const std::string kCGWindowBounds = "kCGWindowBounds";
inline const std::string kCGWindowSharingState = "kCGWindowSharingState";
inline const std::string kCGWindowAlpha = "kCGWindowAlpha";
inline const std::string kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline const std::string kCGWindowMemoryUsage = "kCGWindowMemoryUsage";
inline const std::string kCGWindowOwnerName = "kCGWindowOwnerName";
inline const std::string kCGWindowName = "kCGWindowName";
inline const std::string kCGWindowIsOnscreen = "kCGWindowIsOnscreen";
inline const std::string kCGWindowBackingLocationVideoMemory = "kCGWindowBackingLocationVideoMemory";
