#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <cstdint>
#include <string>

namespace Foundation {
class DispatchQueue;
}

// The I/O registry, as far as the product reads it: the platform expert device and its "IOPlatformUUID" and
// "IOPlatformSerialNumber" properties, and the display services of the machine's display bus with their
// notifications.

using io_object_t = std::uint32_t;
using io_service_t = io_object_t;
using io_registry_entry_t = io_object_t;
using io_iterator_t = io_object_t;
using mach_port_t = std::uint32_t;
using kern_return_t = int;
using IOOptionBits = std::uint32_t;

inline constexpr mach_port_t kIOMainPortDefault = 0;
inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t kIOReturnNotFound = static_cast<kern_return_t>(0xe00002f0);
inline constexpr kern_return_t kIOReturnError = static_cast<kern_return_t>(0xe00002bc);
inline constexpr kern_return_t kIOReturnNoResources = static_cast<kern_return_t>(0xe00002be);
inline constexpr kern_return_t kIOReturnBadArgument = static_cast<kern_return_t>(0xe00002c2);
inline constexpr io_object_t IO_OBJECT_NULL = 0;

// Notification types and the interest type the display services answer to.
inline constexpr const char* kIOFirstMatchNotification = "IOServiceFirstMatch";
inline constexpr const char* kIOTerminatedNotification = "IOServiceTerminate";
inline constexpr const char* kIOGeneralInterest = "IOGeneralInterest";
// Messages of the general interest: the service is gone, or its properties changed (a display reconfigured).
inline constexpr std::uint32_t kIOMessageServiceIsTerminated = 0xe0000010;
inline constexpr std::uint32_t kIOMessageServicePropertyChange = 0xe0000130;

// A notification port: where the registry's notifications for one client arrive, delivered on the dispatch
// queue the port is attached to.
struct IONotificationPort;
using IONotificationPortRef = IONotificationPort*;
using IOServiceMatchingCallback = void (*)(void* refCon, io_iterator_t iterator);
using IOServiceInterestCallback = void (*)(void* refCon, io_service_t service, std::uint32_t messageType,
                                           void* messageArgument);

// A matching dictionary for services of a class ("IOService" class name under "IOProviderClass").
CFDictionaryRef IOServiceMatching(const char* name);
// The first service that matches; IO_OBJECT_NULL when none does.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, CFDictionaryRef matching);
// A property of a registry entry, or null.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, const std::string& key, const void* allocator,
                                          IOOptionBits options);
// Releases any object the registry handed out; releasing an iterator or an interest notification ends it.
kern_return_t IOObjectRelease(io_object_t object);

// Null when the port cannot be made.
IONotificationPortRef IONotificationPortCreate(mach_port_t mainPort);
void IONotificationPortDestroy(IONotificationPortRef notify);
// Callbacks run on `queue` (null detaches the port; what arrives meanwhile waits for the next queue).
void IONotificationPortSetDispatchQueue(IONotificationPortRef notify, Foundation::DispatchQueue* queue);
// Consumes `matching`. The iterator yields the services concerned; the callback comes only once the iterator
// has been drained, and again after each draining. A first-match iterator starts with the services that match
// now.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification);
// The service's messages of `interestType` ("IOGeneralInterest").
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification);
// The iterator's next service, to be released by the caller; IO_OBJECT_NULL once it is exhausted.
io_object_t IOIteratorNext(io_iterator_t iterator);
kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, std::uint64_t* entryID);
