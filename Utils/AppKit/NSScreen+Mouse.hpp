#pragma once

#include "Platform/AppKit/NSScreen.hpp"

#include <memory>

namespace Utils {

// The first screen whose frame holds the pointer (low edges inside, high edges outside); null when the pointer
// is in none, as in a gap between displays. On the main thread.
std::shared_ptr<NSScreen> screenWithMouse();

} // namespace Utils
