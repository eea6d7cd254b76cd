#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <string>

namespace Workspace::RestoreOverlayPainting {

// An sRGB colour of the overlay as Qt draws it, at an extra opacity.
QColor overlayQColor(const SwiftUI::Color& color, double opacity = 1);
QColor overlayQColor(double red, double green, double blue, double opacity);
// An image as pixels of `size` points at two pixels a point; null for no image.
QImage overlayPicture(const std::shared_ptr<NSImage>& image, QSizeF size);
// A system symbol tinted in one colour. Drawn once per name, size and colour while it stays among the last few
// asked for: frames draw the same symbols again and again. Main thread.
QImage overlaySymbol(const std::string& name, QSizeF size, const QColor& color);
// How many symbols were drawn rather than found.
std::uint64_t overlaySymbolDrawCount();

} // namespace Workspace::RestoreOverlayPainting
