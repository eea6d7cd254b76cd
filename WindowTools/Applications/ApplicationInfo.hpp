#pragma once

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "WindowTools/Applications/AppIconSet.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WindowTools {

// The identity of an application that owns a window. Stored inside every recorded window, so its JSON form is a
// stored format: "pid", "bundleIdentifier" and "localizedName" always, "bundleURL" and "executableURL" only when
// present.
struct ApplicationInfo {
    // -1 for an application that is not running (made from a bundle location or a name).
    std::int32_t pid = -1;
    std::string bundleIdentifier;
    std::string localizedName;
    std::optional<Foundation::URL> bundleURL;
    std::optional<Foundation::URL> executableURL;

    // These constructors warm the icon cache, so the icon is decoded when the record is made rather than when it
    // is first drawn; a plain aggregate initialisation does not.
    static ApplicationInfo fromRunningApplication(const NSRunningApplication& application);
    // Nothing when no bundle opens at the location or the bundle has no identifier of its own.
    static std::optional<ApplicationInfo> fromBundleURL(const Foundation::URL& bundleURL);
    static ApplicationInfo make(std::int32_t pid, std::string bundleIdentifier, std::string localizedName,
                                std::optional<Foundation::URL> bundleURL, std::optional<Foundation::URL> executableURL);
    static ApplicationInfo withLocalizedName(std::string localizedName);

    // The generic set when neither location is known; otherwise the set of the bundle's path, else the
    // executable's.
    std::shared_ptr<const AppIconSet> iconSet() const;
    std::shared_ptr<NSImage> smallIcon() const { return iconSet()->icon32; }
    std::shared_ptr<NSImage> largeIcon() const { return iconSet()->icon128; }

    friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

void to_json(nlohmann::json& json, const ApplicationInfo& info);
// Throws `CodingSupport::KeyLookupFailure` when "pid", "bundleIdentifier" or "localizedName" has no readable value.
void from_json(const nlohmann::json& json, ApplicationInfo& info);

// An identifier for every running application, even one without a bundle identifier of its own: that identifier
// when there is one; otherwise "com.fixed-bundleIdentifier." and the MD5 (lowercase hex) of the executable's URL,
// else the bundle's URL, else "pid-" and the pid.
std::string stableBundleIdentifier(const NSRunningApplication& application);

} // namespace WindowTools

template <> struct std::hash<WindowTools::ApplicationInfo> {
    std::size_t operator()(const WindowTools::ApplicationInfo& info) const noexcept;
};
