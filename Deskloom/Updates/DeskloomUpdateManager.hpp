#pragma once

#include "Deskloom/Updates/DeskloomUpdater.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Combine/Properties/ObservableProperty.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Deskloom {

// The application's side of the updater: mirrors whether a check may start for the About page, tells which
// channels this build may receive, and sends release notes through the preview service so they show in the
// application's theme. Main thread only.
class DeskloomUpdateManager : public std::enable_shared_from_this<DeskloomUpdateManager> {
public:
    struct Configuration {
        DeskloomUpdater::Configuration updater;
        // The running build's version, for the channel question.
        std::string shortVersion;
        // Host of the release-notes preview service; empty: notes links stay as the feed gives them.
        std::string previewHost;

        // The build's settings and the main bundle's version.
        static Configuration standard();
    };

    static DeskloomUpdateManager& shared();
    static std::shared_ptr<DeskloomUpdateManager> make(Configuration configuration);

    // Whether the updater would start a check now; observers hear only real changes.
    bool canCheckForUpdates() const { return canCheckForUpdates_.value(); }
    Combine::AnyPublisher<bool> canCheckForUpdatesPublisher() const {
        return canCheckForUpdates_.publisher();
    }
    const std::shared_ptr<DeskloomUpdater>& controller() const { return controller_; }

    // {"beta"} for a beta build, else nothing beyond the default channel.
    std::set<std::string> allowedChannels() const;
    // The updater's report of a loaded feed.
    void feedDidLoad(DeskloomUpdateFeed& feed) const;
    // Points each item's release notes at the preview service, in the current appearance's theme.
    void previewReleaseNotes(DeskloomUpdateFeed& feed) const;

    // A version whose words (split at everything but letters and digits, lower-cased) include "beta".
    static bool isBetaVersion(std::string_view shortVersion);
    // The preview address for `notes`; nothing when the host does not make an address.
    static std::optional<Foundation::URL> previewURL(const std::string& previewHost,
                                                     const Foundation::URL& notes, bool dark);

private:
    explicit DeskloomUpdateManager(Configuration configuration);
    void observeController();

    Configuration configuration_;
    bool isBetaBuild_;
    Combine::ObservableProperty<bool> canCheckForUpdates_{false};
    std::shared_ptr<DeskloomUpdater> controller_;
    Combine::AnyCancellable subscription_;
};

} // namespace Deskloom
