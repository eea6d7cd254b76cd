/*
 * Connects the updater to the application through a delegate and a subscription. When a feed
 * arrives, the updater first lets the manager rewrite the release-notes links, then asks it which
 * channels are allowed. In the other direction, the updater's readiness to check is copied into an
 * observable property of the manager. Both paths hold the manager weakly, and the manager owns the
 * updater. Construction goes through make, because the wiring needs a manager that a shared_ptr
 * already owns.
 */
#include "Deskloom/Updates/DeskloomUpdateManager.hpp"

#include "Deskloom/Updates/DeskloomBuildConfiguration.hpp"
#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"

#include <cctype>

namespace Deskloom {

namespace {

// Query-item encoding: everything but the characters a query may hold as they are, and "&", "=", "+" and "#",
// which would change what the query says.
std::string percentEncodedQueryValue(std::string_view value) {
    static constexpr std::string_view keptAsIs = "-._~!$'()*,;:@/?";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : value) {
        if (std::isalnum(c) || keptAsIs.find(static_cast<char>(c)) != std::string_view::npos) {
            encoded.push_back(static_cast<char>(c));
        } else {
            // One byte becomes "%" and two hex digits: a space, 0x20, gives "%20", and 0xC3 gives
            // "%C3". The unsigned loop variable keeps c >> 4 within 0 to 15 for bytes above 0x7F.
            encoded.push_back('%');
            encoded.push_back(digits[c >> 4]);
            encoded.push_back(digits[c & 0xF]);
        }
    }
    return encoded;
}

} // namespace

DeskloomUpdateManager::Configuration DeskloomUpdateManager::Configuration::standard() {
    Configuration configuration;
    configuration.updater = DeskloomUpdater::Configuration::standard();
    configuration.shortVersion = configuration.updater.runningVersion;
    configuration.previewHost = BuildConfiguration::releaseNotesPreviewHost;
    return configuration;
}

DeskloomUpdateManager& DeskloomUpdateManager::shared() {
    // The shared_ptr itself is allocated and not freed, so the manager is not destroyed during
    // program exit, when other statics may already be gone.
    static auto* manager = new std::shared_ptr<DeskloomUpdateManager>(make(Configuration::standard()));
    return **manager;
}

std::shared_ptr<DeskloomUpdateManager> DeskloomUpdateManager::make(Configuration configuration) {
    std::shared_ptr<DeskloomUpdateManager> manager(new DeskloomUpdateManager(std::move(configuration)));
    // Must follow construction: weak_from_this yields an empty pointer until a shared_ptr owns the
    // object.
    manager->observeController();
    return manager;
}

// The beta flag reads configuration_, not the moved-from parameter, and so relies on
// configuration_ being declared first.
DeskloomUpdateManager::DeskloomUpdateManager(Configuration configuration)
    : configuration_(std::move(configuration)), isBetaBuild_(isBetaVersion(configuration_.shortVersion)) {
}

void DeskloomUpdateManager::observeController() {
    // A strong capture would form a cycle, since the manager owns the updater and the updater
    // keeps this delegate.
    std::weak_ptr<DeskloomUpdateManager> weakManager = weak_from_this();
    DeskloomUpdater::Delegate delegate;
    delegate.allowedChannels = [weakManager] {
        auto manager = weakManager.lock();
        return manager ? manager->allowedChannels() : std::set<std::string>{};
    };
    delegate.feedDidLoad = [weakManager](DeskloomUpdateFeed& feed) {
        if (auto manager = weakManager.lock()) {
            manager->feedDidLoad(feed);
        }
    };
    controller_ = DeskloomUpdater::make(configuration_.updater, std::move(delegate));
    subscription_ = controller_->canCheckForUpdatesPublisher().sink([weakManager](bool canCheck) {
        if (auto manager = weakManager.lock()) {
            manager->canCheckForUpdates_ = canCheck;
        }
    });
}

// Whole words count: "2.0-beta.3" splits into 2, 0, beta, 3 and matches, while "2.0-beta3" yields
// the word "beta3" and does not.
bool DeskloomUpdateManager::isBetaVersion(std::string_view shortVersion) {
    std::string word;
    auto isBeta = [&] { return word == "beta"; };
    for (unsigned char c : shortVersion) {
        if (std::isalnum(c)) {
            word.push_back(static_cast<char>(std::tolower(c)));
            continue;
        }
        if (isBeta()) {
            return true;
        }
        word.clear();
    }
    // The last word has no separator after it, so it is tested here, as in "2.0-beta".
    return isBeta();
}

std::set<std::string> DeskloomUpdateManager::allowedChannels() const {
    return isBetaBuild_ ? std::set<std::string>{"beta"} : std::set<std::string>{};
}

void DeskloomUpdateManager::feedDidLoad(DeskloomUpdateFeed& feed) const {
    previewReleaseNotes(feed);
}

std::optional<Foundation::URL> DeskloomUpdateManager::previewURL(const std::string& previewHost,
                                                                 const Foundation::URL& notes, bool dark) {
    auto base = Foundation::URL::string("https://" + previewHost + "/preview");
    // The path is checked after parsing, so a host that brings a path of its own, such as
    // "example.com/x", is refused: its path becomes "/x/preview".
    if (previewHost.empty() || !base || base->host().value_or("").empty() || base->path() != "/preview") {
        return std::nullopt;
    }
    // The notes address is encoded whole, "%" included, so an "&" in it cannot start a new
    // parameter and "%20" travels as "%2520", which decodes back to the original.
    std::string query = "url=" + percentEncodedQueryValue(notes.absoluteString()) +
                        "&theme=" + (dark ? "dark" : "light") +
                        "&fontSize=14&lineHeight=1.5&hideHeader=true&noFrame=true";
    return Foundation::URL::string(base->absoluteString() + "?" + query);
}

void DeskloomUpdateManager::previewReleaseNotes(DeskloomUpdateFeed& feed) const {
    for (auto& item : feed.items) {
        if (!item.releaseNotesURL) {
            continue;
        }
        // With no appearance or no match, the comparison below is false and the light theme is
        // used.
        auto appearance = NSApplication::shared().effectiveAppearance();
        auto match = appearance ? appearance->bestMatchFromAppearancesWithNames(
                                      {NSAppearanceNameAqua, NSAppearanceNameDarkAqua})
                                : std::nullopt;
        // If no preview address can be made, the feed's own link stays.
        if (auto preview = previewURL(configuration_.previewHost, *item.releaseNotesURL,
                                      match == NSAppearanceNameDarkAqua)) {
            item.releaseNotesURL = *preview;
        }
    }
}

} // namespace Deskloom
