#pragma once

#include "Platform/AppKit/NSWindow.hpp"

namespace WindowTools {

// Puts one of this program's own windows in front of everything and gives it the keyboard: the application is
// activated, the window made key and ordered front, made main when it can be, and ordered front regardless.
void bringToFront(NSWindow& window);

} // namespace WindowTools
