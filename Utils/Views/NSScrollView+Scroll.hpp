#pragma once

#include "Platform/AppKit/Views/NSScrollView.hpp"

#include <functional>

namespace Utils {

// Scrolls so that `target` (a view inside the document view) is in the middle of the visible area, as far as the
// document allows; `completion` runs after the animation, or a main-queue turn later without one. Without a
// document view nothing moves and the completion never runs.
void scrollToCenterOf(NSScrollView& scrollView, QWidget* target, bool animated, std::function<void()> completion = nullptr);

} // namespace Utils
