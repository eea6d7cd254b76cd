#pragma once

#include "Platform/AppKit/NSWindow.hpp"

#include <QWidget>

// The view that frames a window's content (the superview of its content view): the window's own backdrop. A sheet's
// frame view holds the visual-effect view of the sheet's material, made the first time the frame is asked for while
// the window is a sheet. Made on first use, kept as long as the window lives. Main thread only.
QWidget* NSWindowFrameView(const NSWindow& window);
