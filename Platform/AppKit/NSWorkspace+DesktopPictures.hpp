#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <memory>
#include <optional>
#include <string>

// Two members of the shared workspace, declared beside the class (whose header nearly everything includes).

// `desktopImageURLForScreen:`: the picture file the screen's display shows on its desktop; nothing when none is set
// or the screen has no display behind it.
std::optional<Foundation::URL> NSWorkspaceDesktopImageURLForScreen(const NSWorkspace& workspace, const NSScreen& screen);
// `UTTypeApplicationBundle`: the type of an application bundle.
inline constexpr const char* kUTTypeApplicationBundle = "com.apple.application-bundle";
// `iconForContentType:`: the generic icon of a type identifier ("com.apple.application-bundle"), the same picture
// for the same type. Never null.
std::shared_ptr<NSImage> NSWorkspaceIconForContentType(const NSWorkspace& workspace, const std::string& typeIdentifier);
