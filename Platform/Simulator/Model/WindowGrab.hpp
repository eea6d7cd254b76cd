#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

namespace Simulator {

// The three buttons at the left of a window's title band: close, minimise, and the green one that takes the
// window into full screen and out of it.
enum class WindowButton { close, minimize, fullScreen };

// What a left press on another application's window takes hold of: one of its buttons, its edges (within a
// few points of them; a corner holds two), or its title band (the window goes along).
struct WindowGrab {
    enum class Kind { button, edges, titleBand };
    static constexpr unsigned leftEdge = 1, rightEdge = 2, topEdge = 4, bottomEdge = 8;

    Kind kind = Kind::titleBand;
    WindowID window = 0;
    WindowButton button = WindowButton::close;
    // `leftEdge` … `bottomEdge`, or'ed.
    unsigned edges = 0;
    // The window's frame and the pointer when it was taken.
    CGRect bounds{};
    CGPoint pressedAt{};
};

} // namespace Simulator
