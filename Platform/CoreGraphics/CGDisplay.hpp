#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Displays of the simulated Mac. Bounds are in global window-server coordinates (origin at the top-left corner of
// the main display, y down). Online displays are the connected ones; active displays are those that can draw
// (connected and awake).

CGError CGGetOnlineDisplayList(std::uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays,
                               std::uint32_t* displayCount);
CGError CGGetActiveDisplayList(std::uint32_t maxDisplays, CGDirectDisplayID* activeDisplays,
                               std::uint32_t* displayCount);
// The display at the global origin; kCGNullDirectDisplay when there is none.
CGDirectDisplayID CGMainDisplayID();

CGRect CGDisplayBounds(CGDirectDisplayID display);
std::size_t CGDisplayPixelsWide(CGDirectDisplayID display);
std::size_t CGDisplayPixelsHigh(CGDirectDisplayID display);
bool CGDisplayIsOnline(CGDirectDisplayID display);
bool CGDisplayIsActive(CGDirectDisplayID display);
bool CGDisplayIsAsleep(CGDirectDisplayID display);
bool CGDisplayIsMain(CGDirectDisplayID display);
bool CGDisplayIsBuiltin(CGDirectDisplayID display);
bool CGDisplayIsInMirrorSet(CGDirectDisplayID display);
// The display this one mirrors, or kCGNullDirectDisplay.
CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID display);
std::uint32_t CGDisplayVendorNumber(CGDirectDisplayID display);
std::uint32_t CGDisplayModelNumber(CGDirectDisplayID display);
std::uint32_t CGDisplaySerialNumber(CGDirectDisplayID display);

// A display mode: its size in points and pixels and its refresh rate.
struct CGDisplayMode {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t pixelWidth = 0;
    std::size_t pixelHeight = 0;
    double refreshRate = 0;
    std::uint32_t ioFlags = 0;
};
using CGDisplayModeRef = std::shared_ptr<const CGDisplayMode>;
CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display);
std::size_t CGDisplayModeGetWidth(const CGDisplayModeRef& mode);
std::size_t CGDisplayModeGetHeight(const CGDisplayModeRef& mode);
std::size_t CGDisplayModeGetPixelWidth(const CGDisplayModeRef& mode);
std::size_t CGDisplayModeGetPixelHeight(const CGDisplayModeRef& mode);
double CGDisplayModeGetRefreshRate(const CGDisplayModeRef& mode);
std::uint32_t CGDisplayModeGetIOFlags(const CGDisplayModeRef& mode);

// A display's UUID object (its text as the value), or null for a display number the Mac does not know.
using CFUUIDRef = CFTypeRef;
CFUUIDRef CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID display);
// The UUID's text; empty for a null UUID.
std::string CFUUIDCreateString(const void* allocator, const CFUUIDRef& uuid);

// Called on an arbitrary thread: first with kCGDisplayBeginConfigurationFlag, then, once the change is done, with
// the flags that say what changed.
using CGDisplayReconfigurationCallBack = void (*)(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                                  void* userInfo);
CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);
CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);
