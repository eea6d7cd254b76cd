#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WindowTools {

// What is known of a window's own size limits: the smallest width and height it has kept to.
struct WindowInstricSize {
    std::optional<CGFloat> instricWidth;
    std::optional<CGFloat> instricHeight;

    // "instric(w:800.0 h:nil)".
    std::string description() const;

    friend bool operator==(const WindowInstricSize&, const WindowInstricSize&) = default;
};

} // namespace WindowTools

template <> struct std::hash<WindowTools::WindowInstricSize> {
    std::size_t operator()(const WindowTools::WindowInstricSize& size) const noexcept;
};
