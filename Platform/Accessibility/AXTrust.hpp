#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

// Whether this program may use Accessibility (a setting of the simulated Mac).
bool AXIsProcessTrusted();
// The same answer; with `kAXTrustedCheckOptionPrompt` true in `options`, the system also asks the user for the
// permission when it is missing.
bool AXIsProcessTrustedWithOptions(const CFDictionaryRef& options);
inline constexpr const char* kAXTrustedCheckOptionPrompt = "AXTrustedCheckOptionPrompt";
