#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <array>
#include <optional>
#include <string>

namespace Deskloom {

// Owns the application's controller graph and decides when the workspace may start. This part holds the check
// of the companion's version that start-up runs first; the rest of start-up joins it with the application.
class DeskloomBootstrap {
public:
    static constexpr std::array<const char*, 2> companionBundleIdentifiers{"com.quorvane.VantrelDev",
                                                                           "com.quorvane.Vantrel"};
    static constexpr const char* minimumCompanionVersion = "1.7.0";

    // `companionDownloadHost`: where "https://<host>/latest" offers the companion; the build's setting by
    // default.
    explicit DeskloomBootstrap(std::optional<std::string> companionDownloadHost = std::nullopt);

    // When an installed companion is older than the minimum, asks the user (through the alert presenter)
    // whether to download it, and opens the download page on "Download Vantrel". Returns once the alert is
    // answered, or at once when the companion is missing, current or its version unreadable. Main thread.
    Concurrency::Task<void> checkCompanionAppVersion();
    // A running copy's bundle first, else the one Launch Services would pick; nothing when neither exists.
    static std::optional<Foundation::URL> applicationURL(const std::string& bundleIdentifier);
    // "https://<host>/latest"; nothing without a host that makes an address.
    std::optional<Foundation::URL> companionDownloadURL() const;

private:
    std::string companionDownloadHost_;
};

} // namespace Deskloom
