/*
 * Turns one macro list into both halves of a call bridge, so a function's signature is written
 * once and the two sides cannot drift apart. The library expands SKYLIGHT_FUNCTIONS into exported
 * forwarders, and SkyLightHost expands it into the function pointers those forwarders call.
 * Control starts at the connect entry, which stores the host's table and fills in a SkyLightImage;
 * until then a forwarder finds no table and returns the failure value from its list entry.
 * Afterwards a call passes beginCall first and then the matching pointer. The bridged operation
 * stands outside the list and is reached through the image's symbol table and slide.
 */
#pragma once

// What the private window-server library exports, and the table through which it reaches the simulated Mac.
//
// The library (libSkyLight.so, built from Library/) links nothing of ours: it would otherwise carry its own copies
// of the runtime clock and the machine. It exports every private function by name (the SLS name and, where the
// framework had one, the older CGS name) and forwards each call through a table of function pointers that the host
// process hands it when the loader opens it (`SkyLightConnectHost`). The host's table (Host/) acts on the current
// machine. Every exported function first asks the host whether the call must fail (a test's request), and answers
// its failure value then.

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <cstddef>
#include <cstdint>

using SkyLightNotifyProc = void (*)(std::uint32_t event, void* data, std::size_t dataLength, void* context);
using SkyLightConnectionNotifyProc = void (*)(std::uint32_t event, void* data, std::size_t dataLength, void* context,
                                              CGSConnectionID connection);

// The whole list, for the library's exports and the host's table:
//   SKYLIGHT_FUNCTION(table field, exported names…, result, (parameters), (arguments), failure value)
// The pair form exports the current SLS name and the older CGS name.
#define SKYLIGHT_FUNCTIONS(ONE, PAIR)                                                                              \
    ONE(CGSMainConnectionID, CGSConnectionID, (), (), 0)                                                           \
    PAIR(SLSGetWindowOwner, CGSGetWindowOwner, CGError,                                                            \
         (CGSConnectionID cid, CGWindowID wid, CGSConnectionID* owner), (cid, wid, owner), kCGErrorFailure)        \
    PAIR(SLSConnectionGetPID, CGSConnectionGetPID, CGError, (CGSConnectionID cid, std::int32_t* pid), (cid, pid),  \
         kCGErrorFailure)                                                                                          \
    PAIR(SLSGetConnectionIDForPSN, CGSGetConnectionIDForPSN, CGError,                                              \
         (CGSConnectionID cid, const ProcessSerialNumber* psn, CGSConnectionID* connection), (cid, psn, connection), \
         kCGErrorFailure)                                                                                          \
    PAIR(SLSCopyManagedDisplaySpaces, CGSCopyManagedDisplaySpaces, CFArrayRef, (CGSConnectionID cid), (cid),       \
         nullptr)                                                                                                  \
    PAIR(SLSCopyWindowsWithOptionsAndTags, CGSCopyWindowsWithOptionsAndTags, CFArrayRef,                           \
         (CGSConnectionID cid, CGSConnectionID owner, CFArrayRef spaces, std::int64_t options,                     \
          std::uint64_t* setTags, std::uint64_t* clearTags),                                                       \
         (cid, owner, spaces, options, setTags, clearTags), nullptr)                                               \
    PAIR(SLSCopySpacesForWindows, CGSCopySpacesForWindows, CFArrayRef,                                             \
         (CGSConnectionID cid, int mask, CFArrayRef windows), (cid, mask, windows), nullptr)                       \
    PAIR(SLSWindowQueryWindows, CGSWindowQueryWindows, CFTypeRef,                                                  \
         (CGSConnectionID cid, CFArrayRef windows, int count), (cid, windows, count), nullptr)                     \
    PAIR(SLSWindowQueryResultCopyWindows, CGSWindowQueryResultCopyWindows, CFTypeRef, (CFTypeRef query), (query),  \
         nullptr)                                                                                                  \
    PAIR(SLSWindowIteratorAdvance, CGSWindowIteratorAdvance, bool, (CFTypeRef iterator), (iterator), false)        \
    PAIR(SLSWindowIteratorGetWindowID, CGSWindowIteratorGetWindowID, CGWindowID, (CFTypeRef iterator), (iterator), \
         0)                                                                                                        \
    PAIR(SLSWindowIteratorGetParentID, CGSWindowIteratorGetParentID, CGWindowID, (CFTypeRef iterator), (iterator), \
         0)                                                                                                        \
    PAIR(SLSWindowIteratorGetLevel, CGSWindowIteratorGetLevel, CGWindowLevel, (CFTypeRef iterator), (iterator), 0) \
    PAIR(SLSWindowIteratorGetAttributes, CGSWindowIteratorGetAttributes, std::uint64_t, (CFTypeRef iterator),      \
         (iterator), 0)                                                                                            \
    PAIR(SLSWindowIteratorGetTags, CGSWindowIteratorGetTags, std::uint64_t, (CFTypeRef iterator), (iterator), 0)   \
    ONE(SLSSpaceCreate, CGSSpaceID, (CGSConnectionID cid, int flag, CFDictionaryRef options), (cid, flag, options), 0) \
    PAIR(SLSSpaceCopyName, CGSSpaceCopyName, CFStringRef, (CGSConnectionID cid, CGSSpaceID space), (cid, space),    \
         nullptr)                                                                                                  \
    ONE(SLSSpaceSetAbsoluteLevel, void, (CGSConnectionID cid, CGSSpaceID space, int level), (cid, space, level), ) \
    ONE(SLSShowSpaces, void, (CGSConnectionID cid, CFArrayRef spaces), (cid, spaces), )                            \
    PAIR(SLSSpaceAddWindowsAndRemoveFromSpaces, CGSSpaceAddWindowsAndRemoveFromSpaces, void,                       \
         (CGSConnectionID cid, CGSSpaceID space, CFArrayRef windows, int mask), (cid, space, windows, mask), )     \
    ONE(SLSSpaceSetCompatID, CGError, (CGSConnectionID cid, CGSSpaceID space, int compatID), (cid, space, compatID), \
        kCGErrorFailure)                                                                                           \
    ONE(SLSSetWindowListWorkspace, CGError,                                                                        \
        (CGSConnectionID cid, const CGWindowID* windows, int count, int workspace), (cid, windows, count, workspace), \
        kCGErrorFailure)                                                                                           \
    PAIR(SLSWindowIsOrderedIn, CGSWindowIsOrderedIn, CGError,                                                      \
         (CGSConnectionID cid, CGWindowID wid, std::uint8_t* orderedIn), (cid, wid, orderedIn), kCGErrorFailure)   \
    PAIR(SLSGetWindowBounds, CGSGetWindowBounds, CGError, (CGSConnectionID cid, CGWindowID wid, CGRect* bounds),   \
         (cid, wid, bounds), kCGErrorFailure)                                                                      \
    PAIR(SLSGetWindowLevel, CGSGetWindowLevel, CGError,                                                            \
         (CGSConnectionID cid, CGWindowID wid, CGWindowLevel* level), (cid, wid, level), kCGErrorFailure)          \
    ONE(_SLPSSetFrontProcessWithOptions, CGError,                                                                  \
        (const ProcessSerialNumber* psn, CGWindowID wid, std::uint32_t mode), (psn, wid, mode), kCGErrorFailure)   \
    ONE(SLPSPostEventRecordTo, CGError, (const ProcessSerialNumber* psn, const std::uint8_t* bytes), (psn, bytes), \
        kCGErrorFailure)                                                                                           \
    PAIR(SLSRegisterConnectionNotifyProc, CGSRegisterConnectionNotifyProc, CGError,                                \
         (CGSConnectionID cid, SkyLightConnectionNotifyProc proc, std::uint32_t event, void* context),             \
         (cid, proc, event, context), kCGErrorFailure)                                                             \
    PAIR(SLSRegisterNotifyProc, CGSRegisterNotifyProc, CGError,                                                    \
         (SkyLightNotifyProc proc, std::uint32_t event, void* context), (proc, event, context), kCGErrorFailure)   \
    PAIR(SLSRemoveConnectionNotifyProc, CGSRemoveConnectionNotifyProc, CGError,                                    \
         (CGSConnectionID cid, SkyLightConnectionNotifyProc proc, std::uint32_t event, void* context),             \
         (cid, proc, event, context), kCGErrorFailure)                                                             \
    PAIR(SLSRemoveNotifyProc, CGSRemoveNotifyProc, CGError,                                                        \
         (SkyLightNotifyProc proc, std::uint32_t event, void* context), (proc, event, context), kCGErrorFailure)   \
    ONE(SLSRequestNotificationsForWindows, CGError, (CGSConnectionID cid, const CGWindowID* windows, int count),   \
        (cid, windows, count), kCGErrorFailure)                                                                    \
    PAIR(SLSManagedDisplayIsAnimating, CGSManagedDisplayIsAnimating, bool,                                         \
         (CGSConnectionID cid, const char* displayIdentifier), (cid, displayIdentifier), false)                    \
    PAIR(SLSSetActiveMenuBarDisplayIdentifier, CGSSetActiveMenuBarDisplayIdentifier, CGError,                      \
         (CGSConnectionID cid, const char* displayIdentifier, const char* again), (cid, displayIdentifier, again), \
         kCGErrorFailure)                                                                                          \
    PAIR(SLSHWCaptureWindowList, CGSHWCaptureWindowList, CFArrayRef,                                               \
         (CGSConnectionID cid, const CGWindowID* windows, int count, std::uint32_t options),                       \
         (cid, windows, count, options), nullptr)                                                                  \
    PAIR(SLSHWCaptureSpace, CGSHWCaptureSpace, CFArrayRef,                                                         \
         (CGSConnectionID cid, CGSSpaceID space, std::uint32_t options), (cid, space, options), nullptr)           \
    PAIR(SLSSetWindowShadowParameters, CGSSetWindowShadowParameters, CGError,                                      \
         (CGSConnectionID cid, CGWindowID wid, CGFloat deviation, CGFloat density, int offsetX, int offsetY),      \
         (cid, wid, deviation, density, offsetX, offsetY), kCGErrorFailure)                                        \
    PAIR(SLSSetWindowShadowAndRimParameters, CGSSetWindowShadowAndRimParameters, CGError,                          \
         (CGSConnectionID cid, CGWindowID wid, CGFloat deviation, CGFloat density, int offsetX, int offsetY,       \
          int flags),                                                                                              \
         (cid, wid, deviation, density, offsetX, offsetY, flags), kCGErrorFailure)                                 \
    PAIR(SLSGetWindowShadowAndRimParameters, CGSGetWindowShadowAndRimParameters, CGError,                          \
         (CGSConnectionID cid, CGWindowID wid, CGFloat* deviation, CGFloat* density, int* offsetX, int* offsetY,   \
          int* flags),                                                                                             \
         (cid, wid, deviation, density, offsetX, offsetY, flags), kCGErrorFailure)                                 \
    PAIR(SLSInvalidateWindowShadow, CGSInvalidateWindowShadow, CGError, (CGSConnectionID cid, CGWindowID wid),     \
         (cid, wid), kCGErrorFailure)                                                                              \
    PAIR(SLSWindowSetShadowProperties, CGSWindowSetShadowProperties, CGError,                                      \
         (CGWindowID wid, CFDictionaryRef properties), (wid, properties), kCGErrorFailure)                         \
    PAIR(SLSSetWindowTags, CGSSetWindowTags, CGError,                                                              \
         (CGSConnectionID cid, CGWindowID wid, std::uint64_t* tags, int bitWidth), (cid, wid, tags, bitWidth),     \
         kCGErrorFailure)                                                                                          \
    PAIR(SLSClearWindowTags, CGSClearWindowTags, CGError,                                                          \
         (CGSConnectionID cid, CGWindowID wid, std::uint64_t* tags, int bitWidth), (cid, wid, tags, bitWidth),     \
         kCGErrorFailure)                                                                                          \
    ONE(SLSWindowIteratorGetCornerRadii, CFArrayRef, (CFTypeRef iterator), (iterator), nullptr)                    \
    ONE(SLSWindowIteratorGetResolvedCornerRadii, CFArrayRef, (CFTypeRef iterator), (iterator), nullptr)            \
    ONE(SLSWindowIteratorGetCornerMaskFlags, std::uint32_t, (CFTypeRef iterator), (iterator), 0)                   \
    ONE(SLSCopyWindowShape, CGError, (CGSConnectionID cid, CGWindowID wid, CFTypeRef* region), (cid, wid, region), \
        kCGErrorFailure)                                                                                           \
    ONE(SLSCopySpecifiedWindowShape, CGError,                                                                      \
        (CGSConnectionID cid, CGWindowID wid, std::uint32_t kind, CFTypeRef* region), (cid, wid, kind, region),    \
        kCGErrorFailure)

// The one function the framework keeps local: found through its symbol table, never through the loader.
inline constexpr const char* skyLightBridgedOperationSymbol =
    "__ZL54SLSPerformAsynchronousBridgedWindowManagementOperationP47SLSAsynchronousBridgedWindowManagementOperation";

// The host's side: one pointer per function, plus the failure check and the local function.
struct SkyLightHost {
    // Records a call by its exported name; true when it must fail.
    bool (*beginCall)(const char* name);
    // Written by hand because the list below produces exported names, and this operation has none.
    // A caller finds the library's local function through the image's symbol table; that function
    // passes its own name, without the leading underscores and mangling, to beginCall and then
    // hands the operation on here as an untouched pointer. The return type is void, so a refused
    // operation is simply dropped and the caller gets no error code. The library tests the table
    // pointer for null but not this member, so the host must fill it in before connecting.
    void (*performBridgedOperation)(void* operation);
// Uses just the field, result and parameters. The arguments and failure value are accepted and
// dropped, because the same list entries also feed the library's forwarders, which need them. The
// parameters arrive with their own parentheses, which keeps the commas inside them from splitting
// the macro's arguments and lets them follow the pointer name directly. For example,
// ONE(CGSMainConnectionID, CGSConnectionID, (), (), 0) becomes a member CGSMainConnectionID that
// takes nothing and returns a CGSConnectionID. Entries returning void leave the failure value
// empty, so their forwarders end in a plain return when refused.
#define SKYLIGHT_HOST_ONE(field, result, parameters, arguments, failure) result(*field) parameters;
// Drops the older name, so two exports share one pointer and the host implements the behaviour
// once. SLSGetWindowOwner and CGSGetWindowOwner, for instance, both end in the member
// SLSGetWindowOwner. The names still differ in beginCall, which receives the one the caller
// actually used, so the host can refuse the CGS export while the SLS export goes through. Host
// code that records or fails calls by name therefore has to treat the two as separate names, even
// though the table has no member for the older one.
#define SKYLIGHT_HOST_PAIR(field, older, result, parameters, arguments, failure) result(*field) parameters;
    // Members appear in list order, and that order is the binary contract between the host and the
    // separately loaded library. Inserting, removing or moving an entry shifts the pointers after
    // it, so both sides must be rebuilt together; a library built from another list would call the
    // wrong function through a valid-looking pointer. The members have no default values, and the
    // forwarders call them without a null check, so a new entry also needs a host function. The
    // helper macros are undefined straight after, while SKYLIGHT_FUNCTIONS stays defined for the
    // library's own expansion.
    SKYLIGHT_FUNCTIONS(SKYLIGHT_HOST_ONE, SKYLIGHT_HOST_PAIR)
#undef SKYLIGHT_HOST_ONE
#undef SKYLIGHT_HOST_PAIR
};

// Where the library's own image description lives once connected: a 64-bit Mach-O header whose symbol table
// holds the local function, and the slide that turns the table's values into addresses.
struct SkyLightImage {
    // Points into a buffer the library owns, built on the first connect that passes an image and
    // kept in a function-local static. The receiver must not free it, and must not use it after
    // the library is unloaded. Later connects hand out the same address. The bytes should be read
    // in place: the slide was computed for this exact address, which is why the library sizes the
    // buffer first, takes the slide from its location and only then writes the final contents.
    // Stays null if the connect entry was not given this struct.
    const void* header = nullptr;
    // Add this to a symbol's stored value to get the address to call. The library does the reverse
    // when it builds the table, storing the function's address minus the slide. With a function at
    // 0x105000 and a slide of 0x100000, the table holds 0x5000, and 0x5000 + 0x100000 leads back
    // to 0x105000. The type is signed because the difference may be negative; the library
    // subtracts in unsigned arithmetic, so a value that wraps round comes back right when the
    // reader adds the slide in 64-bit unsigned arithmetic too. Only meaningful together with the
    // header from the same connect call.
    std::intptr_t slide = 0;
};

// The library's connect entry: `void SkyLightConnectHost(const SkyLightHost*, SkyLightImage*)`.
inline constexpr const char* skyLightConnectSymbol = "SkyLightConnectHost";
using SkyLightConnectFunction = void (*)(const SkyLightHost* host, SkyLightImage* image);
