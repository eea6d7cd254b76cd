#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <memory>
#include <string>

namespace Grantly {

// The application to be granted: the name and icon the card shows, and the bundle its row drags.
struct GrantlyHostApp {
    std::string displayName;
    Foundation::URL bundleURL;
    std::shared_ptr<NSImage> icon;

    // The display name is "CFBundleDisplayName", else the bundle name, else the bundle's file name without its
    // extension (an empty text counts as given); the icon is the workspace's for the bundle, 48 by 48 points.
    static GrantlyHostApp fromBundle(const Foundation::Bundle& bundle);
};

} // namespace Grantly
