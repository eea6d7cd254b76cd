#include "Platform/AppKit/NSApplication.hpp"

#include "Platform/CoreGraphics/CGSConnection.hpp"

std::any NSApplication::valueForKey(const std::string& key) const {
    if (key == "contextID") {
        return static_cast<std::int32_t>(CGSMainConnectionID());
    }
    return {};
}
