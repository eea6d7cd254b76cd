#pragma once

#include "CoreSupport/Logging/LogDescription.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

// How desktop continuity writes the values of its log lines.
namespace SpaceContinuity::LogItems {

// "[1, 2, 3]", in the container's order.
template <class Container> std::string list(const Container& values) {
    std::string text = "[";
    bool first = true;
    for (const auto& value : values) {
        text += (first ? "" : ", ") + CoreSupport::logDescription(value);
        first = false;
    }
    return text + "]";
}

// "(w, h)".
std::string size(const CGSize& size);
// "(x, y, w, h)", or "nil".
std::string rect(const std::optional<CGRect>& rect);
// One Space as "id64:<n>|uuid:<key>|type:<t>", and a list of them.
std::string space(const WindowTools::DisplaySpace& space);
std::string spaces(const std::vector<WindowTools::DisplaySpace>& spaces);
// An error as the log shows it: its description, or its text.
std::string error(std::exception_ptr error);

} // namespace SpaceContinuity::LogItems
