#include "Deskloom/DeskloomBootstrap.hpp"

#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Updates/DeskloomBuildConfiguration.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Utils/Text/String+VersionComparison.hpp"

#include <algorithm>

namespace Deskloom {

DeskloomBootstrap::DeskloomBootstrap(std::optional<std::string> companionDownloadHost)
    : DeskloomBootstrap(Services{}, std::move(companionDownloadHost)) {}

DeskloomBootstrap::DeskloomBootstrap(Services services, std::optional<std::string> companionDownloadHost)
    : companionDownloadHost_(companionDownloadHost.value_or(BuildConfiguration::companionDownloadHost)),
      services_(std::move(services)) {
    // The process-wide store lives as long as the process.
    preferences_ = services_.preferences ? services_.preferences
                                         : std::shared_ptr<DeskloomPreferences>(std::shared_ptr<void>(),
                                                                                &DeskloomPreferences::shared());
    permissionManager_ = services_.permissionManager ? services_.permissionManager : PermissionManager::make();
}

DeskloomBootstrap::~DeskloomBootstrap() = default;

std::optional<Foundation::URL> DeskloomBootstrap::applicationURL(const std::string& bundleIdentifier) {
    auto running = NSRunningApplication::runningApplicationsWithBundleIdentifier(bundleIdentifier);
    if (!running.empty()) {
        if (auto url = running.front()->bundleURL()) {
            return url;
        }
    }
    return NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(bundleIdentifier);
}

std::optional<Foundation::URL> DeskloomBootstrap::companionDownloadURL() const {
    auto url = Foundation::URL::string("https://" + companionDownloadHost_ + "/latest");
    if (companionDownloadHost_.empty() || !url || url->host().value_or("").empty() ||
        url->path() != "/latest") {
        return std::nullopt;
    }
    return url;
}

Concurrency::Task<void> DeskloomBootstrap::checkCompanionAppVersion() {
    std::optional<Foundation::URL> companion;
    for (const char* identifier : companionBundleIdentifiers) {
        if ((companion = applicationURL(identifier))) {
            break;
        }
    }
    if (!companion) {
        co_return;
    }
    auto bundle = Foundation::Bundle::atURL(*companion);
    if (!bundle) {
        co_return;
    }
    auto value = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    if (text == nullptr || text->empty()) {
        co_return;
    }
    std::string version = *text;
    std::erase(version, '-');
    if (Utils::compareVersion(version, minimumCompanionVersion) !=
        Foundation::ComparisonResult::orderedAscending) {
        co_return;
    }

    // A build without a download address cannot offer the download: the button is off and the alert says why.
    auto download = companionDownloadURL();
    auto alert = NSAlert::make();
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->setMessageText("Deskloom");
    std::string informative = Foundation::localizedFormat(
        "Deskloom requires Vantrel %@ or later. Please update to the latest version.", {minimumCompanionVersion});
    if (!download) {
        informative += "\n\n" + Foundation::localizedString("This build of Deskloom has no download address for "
                                                             "Vantrel configured, so it cannot download it.");
    }
    alert->setInformativeText(informative);
    alert->addButtonWithTitle(Foundation::localizedString("Download Vantrel"))->setEnabled(download.has_value());
    alert->addButtonWithTitle(Foundation::localizedString("Later"))->setKeyEquivalent("\x1b");
    NSApplication::shared().activateIgnoringOtherApps(true);
    auto response = co_await alert->runModal();
    if (response == NSAlertFirstButtonReturn && download) {
        NSWorkspace::sharedWorkspace().openURL(*download);
    }
}

} // namespace Deskloom
