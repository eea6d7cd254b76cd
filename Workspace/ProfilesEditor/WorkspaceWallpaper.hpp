#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

class NSImage;

namespace Workspace {

// One wallpaper to render: the picture the system's wallpaper store names, the size to fit in device pixels and
// how it should look.
struct WallpaperInfo {
    enum class Appearance { automatic, light, dark };

    Foundation::URL url;
    CGSize targetPixelSize{};
    bool isDark = false;
    bool isPortrait = false;
    Appearance appearance = Appearance::automatic;

    // "automatic", "light" or "dark"; anything else gives nothing.
    static std::optional<Appearance> appearanceFromRawValue(const std::string& text);
    // The store's own choice wins over the view's appearance.
    bool effectiveDark() const;

    friend bool operator==(const WallpaperInfo&, const WallpaperInfo&) = default;
};

// Reads the operating system's wallpaper store (never writes it) and renders thumbnails of its pictures. Nothing
// here logs or reports: anything missing or laid out otherwise gives no value, and the views fall back to the
// default desktop picture.
namespace WorkspaceWallpaper {

inline constexpr double indexLifetimeSeconds = 30;

// "Library/Application Support/com.apple.wallpaper" in the home folder.
Foundation::URL storeDirectory();
// The system's default desktop picture and the folder of the system extension's two pictures, where the platform
// keeps the system's files now (the machine may set that place up after the first call).
Foundation::URL defaultDesktopURL();
Foundation::URL extensionResourcesURL();

// The wallpaper the store sets for a display and a Space (its UUID text). Any thread.
std::optional<WallpaperInfo> current(const std::string& displayIdentifier, const std::optional<std::string>& spaceID,
                                     CGSize targetPixelSize, bool isDark, bool isPortrait);
// The parsed index, read again once 30 seconds on the continuous clock have passed since the last read, and after
// a failed read.
std::optional<Foundation::PropertyListValue::Dictionary> loadIndex(const Foundation::URL& storeDirectory);
// Forgets the parsed index.
void resetIndexCache();
std::optional<WallpaperInfo> resolve(const Foundation::PropertyListValue::Dictionary& index,
                                     const std::string& displayIdentifier, const std::optional<std::string>& spaceID,
                                     const Foundation::URL& storeDirectory, CGSize targetPixelSize, bool isDark,
                                     bool isPortrait);

// The file to decode and the key its thumbnail is shared under.
std::optional<std::pair<Foundation::URL, std::string>> thumbnailSource(const WallpaperInfo& info);
// The image to show for the info; held images are shared by all who ask with the same key. Main thread.
std::shared_ptr<NSImage> thumbnail(const WallpaperInfo& info);
CGImageRef decodeImage(const Foundation::URL& url, bool dark, const WallpaperInfo& info);

} // namespace WorkspaceWallpaper

} // namespace Workspace
