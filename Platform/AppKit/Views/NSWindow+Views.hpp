#pragma once

#include "Platform/AppKit/NSWindow.hpp"

#include <QImage>
#include <QWidget>

#include <string>

// The views' side of windows: widget contents, and the window drawn as the machine shows it.

// Makes `view` the window's content (the window takes it; a previous content goes). The content's size follows
// the window's; with `sizeToFit` the window's content size follows the view's size hint instead.
void NSWindowSetContentView(NSWindow& window, QWidget* view, bool sizeToFit = false);
// The window's content widget, or null.
QWidget* NSWindowContentView(const NSWindow& window);

// The window's own pixels at `scale` (1 or 2 …): its background (unless clear), its title bar with the title and
// the buttons it shows, and its content; a status item's and an open menu's window drawn from their models. The
// window's alpha is not applied (the screen applies it).
QImage NSWindowImage(const NSWindow& window, double scale);
// Draws the window onto the screen's picture as the window server composes it: that image at the window's
// presentation alpha, its top-left corner at `topLeft` (device pixels of `painter`). Where the window is
// translucent (materials and glass are tinted translucent fills), what lies behind it is blurred first, as a Mac
// blurs what is behind a window's materials: nothing behind it stays sharp under the window's text. That needs the
// picture `painter` paints on; on another device the window is only drawn over what is there.
void NSWindowDrawOnScreen(QPainter& painter, const NSWindow& window, QPoint topLeft, double scale);
// Writes that image as a PNG file; false when it cannot be written.
bool NSWindowWritePNG(const NSWindow& window, double scale, const std::string& path);
