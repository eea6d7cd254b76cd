#pragma once

#include <cstddef>

namespace Workspace {

// One recorded window inside a profile: the position of its layout in `bindings` and its position in that
// layout's `windows`.
struct WindowLocation {
    std::size_t binding = 0;
    std::size_t window = 0;

    friend bool operator==(const WindowLocation&, const WindowLocation&) = default;
};

} // namespace Workspace
