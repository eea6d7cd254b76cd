#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

// The connection-level window-server functions that CoreGraphics links, acting on the simulated Mac.

// This program's window-server connection.
CGSConnectionID CGSMainConnectionID();
// The current desktop of the display with the active menu bar; 0 for an unknown connection.
CGSSpaceID CGSGetActiveSpace(CGSConnectionID connection);
// Every display's desktops: an array of dictionaries with "Display Identifier", "Current Space" and "Spaces" (each
// desktop a dictionary with "id64", "uuid" and "type"). Null for an unknown connection.
CFArrayRef CGSCopyManagedDisplaySpaces(CGSConnectionID connection);
// The identifier (text) of the display with the active menu bar; null when there is none.
CFStringRef CGSCopyActiveMenuBarDisplayIdentifier(CGSConnectionID connection);

// The process manager's serial number of an application process; procNotFound for any other pid.
OSStatus GetProcessForPID(std::int32_t pid, ProcessSerialNumber* psn);

// The window server's symbolic hot keys (118 to 133 switch to desktops 1 to 16). The value: kCGErrorIllegalArgument
// for a hot key the window server does not know; the key equivalent, when asked for, is 0xFFFF.
CGError CGSGetSymbolicHotKeyValue(int hotKey, std::uint16_t* keyEquivalent, std::uint32_t* keyCode,
                                  std::uint32_t* modifiers);
bool CGSIsSymbolicHotKeyEnabled(int hotKey);
