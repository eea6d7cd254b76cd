#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <cstddef>
#include <cstdint>

// The call shapes of the private window-server functions, as the product calls them through the addresses it
// looks up. Arrays go in and come out as Core Foundation values (numbers for window and desktop numbers).
namespace WindowTools::SkyLightFunctions {

using MainConnectionID = CGSConnectionID();
using GetWindowOwner = CGError(CGSConnectionID, CGWindowID, CGSConnectionID* owner);
using ConnectionGetPID = CGError(CGSConnectionID, std::int32_t* pid);
using GetConnectionIDForPSN = CGError(CGSConnectionID, const ProcessSerialNumber*, CGSConnectionID* connection);
using CopyManagedDisplaySpaces = CFArrayRef(CGSConnectionID);
using CopyWindowsWithOptionsAndTags = CFArrayRef(CGSConnectionID, CGSConnectionID owner, CFArrayRef spaces,
                                                 std::int64_t options, std::uint64_t* setTags,
                                                 std::uint64_t* clearTags);
using CopySpacesForWindows = CFArrayRef(CGSConnectionID, int mask, CFArrayRef windows);
using WindowQueryWindows = CFTypeRef(CGSConnectionID, CFArrayRef windows, int count);
using WindowQueryResultCopyWindows = CFTypeRef(CFTypeRef query);
using WindowIteratorAdvance = bool(CFTypeRef iterator);
using WindowIteratorGetWindowID = CGWindowID(CFTypeRef iterator);
using WindowIteratorGetLevel = CGWindowLevel(CFTypeRef iterator);
using WindowIteratorGetBits = std::uint64_t(CFTypeRef iterator);
using WindowIteratorGetCornerRadii = CFArrayRef(CFTypeRef iterator);
using WindowIteratorGetCornerMaskFlags = std::uint32_t(CFTypeRef iterator);
using WindowIsOrderedIn = CGError(CGSConnectionID, CGWindowID, std::uint8_t* orderedIn);
using GetWindowBounds = CGError(CGSConnectionID, CGWindowID, CGRect* bounds);
using GetWindowLevel = CGError(CGSConnectionID, CGWindowID, CGWindowLevel* level);
using ManagedDisplayIsAnimating = bool(CGSConnectionID, const char* displayIdentifier);
using HWCaptureWindowList = CFArrayRef(CGSConnectionID, const CGWindowID* windows, int count, std::uint32_t options);
using HWCaptureSpace = CFArrayRef(CGSConnectionID, CGSSpaceID space, std::uint32_t options);
using SetWindowShadowParameters = CGError(CGSConnectionID, CGWindowID, CGFloat deviation, CGFloat density,
                                          int offsetX, int offsetY);
using SetWindowShadowAndRimParameters = CGError(CGSConnectionID, CGWindowID, CGFloat deviation, CGFloat density,
                                                int offsetX, int offsetY, int flags);
using GetWindowShadowAndRimParameters = CGError(CGSConnectionID, CGWindowID, CGFloat* deviation, CGFloat* density,
                                                int* offsetX, int* offsetY, int* flags);
using InvalidateWindowShadow = CGError(CGSConnectionID, CGWindowID);
using WindowSetShadowProperties = CGError(CGWindowID, CFDictionaryRef properties);
using ChangeWindowTags = CGError(CGSConnectionID, CGWindowID, std::uint64_t* tags, int bitWidth);
using CopyWindowShape = CGError(CGSConnectionID, CGWindowID, CFTypeRef* region);
using CopySpecifiedWindowShape = CGError(CGSConnectionID, CGWindowID, std::uint32_t kind, CFTypeRef* region);

using SpaceSetCompatID = CGError(CGSConnectionID, CGSSpaceID space, int compatID);
using SetWindowListWorkspace = CGError(CGSConnectionID, const CGWindowID* windows, int count, int workspace);
using SpaceCreate = CGSSpaceID(CGSConnectionID, int flag, CFDictionaryRef options);
using SpaceSetAbsoluteLevel = void(CGSConnectionID, CGSSpaceID space, int level);
using ShowSpaces = void(CGSConnectionID, CFArrayRef spaces);
using SpaceCopyName = CFStringRef(CGSConnectionID, CGSSpaceID space);
using SpaceAddWindowsAndRemoveFromSpaces = void(CGSConnectionID, CGSSpaceID space, CFArrayRef windows, int mask);
using PostEventRecordTo = CGError(const ProcessSerialNumber*, const std::uint8_t* bytes);
using SetFrontProcessWithOptions = CGError(const ProcessSerialNumber*, CGWindowID, std::uint32_t mode);
using SetActiveMenuBarDisplayIdentifier = CGError(CGSConnectionID, const char* identifier, const char* again);
using NotifyProc = void(std::uint32_t event, void* data, std::size_t length, void* context);
using RegisterNotifyProc = CGError(NotifyProc* proc, std::uint32_t event, void* context);
using ConnectionNotifyProc = void(std::uint32_t event, void* data, std::size_t length, void* context,
                                  CGSConnectionID connection);
using RegisterConnectionNotifyProc = CGError(CGSConnectionID, ConnectionNotifyProc* proc, std::uint32_t event,
                                             void* context);
using RequestNotificationsForWindows = CGError(CGSConnectionID, const CGWindowID* windows, int count);
using BridgedOperationPerformer = void(void* operation);

} // namespace WindowTools::SkyLightFunctions
