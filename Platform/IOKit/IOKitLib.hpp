#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <cstdint>
#include <string>

// The I/O registry, as far as the product reads it: the platform expert device and its "IOPlatformUUID" and
// "IOPlatformSerialNumber" properties.

using io_object_t = std::uint32_t;
using io_service_t = io_object_t;
using io_registry_entry_t = io_object_t;
using mach_port_t = std::uint32_t;
using kern_return_t = int;
using IOOptionBits = std::uint32_t;

inline constexpr mach_port_t kIOMainPortDefault = 0;
inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t kIOReturnNotFound = static_cast<kern_return_t>(0xe00002f0);
inline constexpr io_object_t IO_OBJECT_NULL = 0;

// A matching dictionary for services of a class ("IOService" class name under "IOProviderClass").
CFDictionaryRef IOServiceMatching(const char* name);
// The first service that matches; IO_OBJECT_NULL when none does.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, CFDictionaryRef matching);
// A property of a registry entry, or null.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, const std::string& key, const void* allocator,
                                          IOOptionBits options);
kern_return_t IOObjectRelease(io_object_t object);
