#pragma once

#include "Platform/AppKit/NSImage.hpp"

#include <memory>
#include <string>

namespace WindowTools {

// An application's icon, decoded once and kept at the two sizes the interface draws. Shared and never changed.
struct AppIconSet {
    // The file path the icons were made for; for the generic set, the name of the application-icon image.
    std::string path;
    std::shared_ptr<NSImage> icon128;
    std::shared_ptr<NSImage> icon32;

    // The cached set of a file path, made on a miss. The cache holds at most 50 sets and may drop any of them.
    static std::shared_ptr<const AppIconSet> forPath(const std::string& path);
    // The running program's own application icon (an empty image when it has none), made once.
    static std::shared_ptr<const AppIconSet> generic();
};

} // namespace WindowTools
