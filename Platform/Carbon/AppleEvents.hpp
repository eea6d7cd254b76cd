#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// The Apple-event calls the program makes itself: an address descriptor for a target application and the Automation
// permission check, over the simulated Mac's Automation setting (`Simulator::AutomationConsent`).

using OSErr = std::int16_t;
using AEEventClass = std::uint32_t;
using AEEventID = std::uint32_t;

// A descriptor addressing an application by its bundle identifier (UTF-8 bytes).
inline constexpr DescType typeApplicationBundleID = 0x62756E64; // 'bund'
// Any event class or event identifier.
inline constexpr DescType typeWildCard = 0x2A2A2A2A; // '****'

// Result codes of the Apple-event calls (`noErr` and `procNotFound` are shared with the window server's).
inline constexpr OSStatus errAECoercionFail = -1700;
inline constexpr OSStatus errAEEventNotPermitted = -1743;
inline constexpr OSStatus errAEEventWouldRequireUserConsent = -1744;

// A descriptor: its type and its bytes.
struct AEDesc {
    DescType descriptorType = typeNull;
    std::string data;
};
using AEAddressDesc = AEDesc;

// Makes a descriptor of `typeCode` holding a copy of `dataSize` bytes at `dataPtr`.
OSErr AECreateDesc(DescType typeCode, const void* dataPtr, std::size_t dataSize, AEDesc* result);
// Empties the descriptor (type null, no bytes).
OSErr AEDisposeDesc(AEDesc* desc);

// Whether this program may send events of the class and identifier (`typeWildCard`: any) to the target addressed by
// bundle identifier. `noErr` when allowed; `errAEEventNotPermitted` when the user refused; when the user has not
// decided, `errAEEventWouldRequireUserConsent` without `askUserIfNeeded`, and with it the system's consent prompt,
// the calling thread blocking until the user answers (never call it on the main thread). `procNotFound` when the
// target is not running; `errAECoercionFail` for a target not addressed by bundle identifier.
OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass theAEEventClass,
                                               AEEventID theAEEventID, bool askUserIfNeeded);
