#pragma once

#include "Deskloom/Updates/DeskloomUpdateItem.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Properties/ObservableProperty.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Templates/ZipArchiveChecks.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Deskloom {

// Our updater: reads the feed, offers the newest release this build may receive, and installs it only after
// checking it. Feed and archive come over HTTPS only (redirects too); the archive streams into a fresh
// owner-only folder, must be exactly the item's length, carry a valid Ed25519 signature under the configured
// key, pass the archive checks, and hold the item's version, newer than the installed one. The application
// folder is then swapped whole, or left as it was. Main thread only.
class DeskloomUpdater : public std::enable_shared_from_this<DeskloomUpdater> {
public:
    struct Configuration {
        // Empty: no request is ever sent and no check can start.
        std::string feedURL;
        // Base64 of the Ed25519 public key; empty: nothing is installed.
        std::string publicKey;
        // The installed application folder ("Deskloom.app") that an update replaces.
        Foundation::URL applicationURL = Foundation::URL::fileURLWithPath("/Applications/Deskloom.app", true);
        // The version of the running program; the one installed in `applicationURL` counts when its bundle tells
        // one, as it does once an update is installed and not yet running.
        std::string runningVersion;
        std::uint64_t maximumFeedBytes = 1024 * 1024;
        std::uint64_t maximumArchiveBytes = 512ull * 1024 * 1024;
        Workspace::ZipArchiveLimits archiveLimits{100'000, 2048ull * 1024 * 1024};

        // The build's feed and key, the main bundle's folder and version (read from its Info.plist).
        static Configuration standard();
    };

    // The questions and reports the updater hands to its owner.
    struct Delegate {
        std::function<std::set<std::string>()> allowedChannels;
        std::function<void(DeskloomUpdateFeed&)> feedDidLoad;
    };

    // `unavailable`: a check was asked for that cannot run (no feed); the message says why.
    enum class Phase { idle, checking, upToDate, updateFound, installing, installed, failed, unavailable };
    struct State {
        Phase phase = Phase::idle;
        std::optional<DeskloomUpdateItem> item;
        // What failed or why no check can run, for the window.
        std::string message;
        friend bool operator==(const State&, const State&) = default;
    };

    // After the start, the first check in the background; then one a day.
    static constexpr double firstBackgroundCheckDelay = 60;
    static constexpr double backgroundCheckInterval = 24 * 60 * 60;

    static std::shared_ptr<DeskloomUpdater> make(Configuration configuration, Delegate delegate);
    ~DeskloomUpdater();

    // Lets checks start and, with a feed, schedules the background checks; before it, and without a feed, none
    // can start. A background check is silent unless it finds an update, which it shows in the user interface.
    void startUpdater();
    // Whether background checks are scheduled.
    bool schedulesChecks() const { return static_cast<bool>(backgroundChecks_); }
    bool canCheckForUpdates() const { return canCheckForUpdates_.value(); }
    // The current value, then every change.
    Combine::AnyPublisher<bool> canCheckForUpdatesPublisher() const {
        return canCheckForUpdates_.publisher();
    }

    State state() const { return state_.value(); }
    Combine::AnyPublisher<State> statePublisher() const { return state_.publisher(); }

    // Reads the feed: the newest item on an allowed channel that is newer than the installed version, or
    // nothing. The state tells the outcome (`installed` again when an update installed here is what is newest);
    // nothing is thrown but `CancellationError`, also when `cancelCheck` ends it.
    Concurrency::Task<std::optional<DeskloomUpdateItem>> checkForUpdates();
    // Ends the check under way, if any; the state returns to `idle`.
    void cancelCheck();
    // Downloads, checks and installs `item`; the state ends `installed` or `failed` with the reason.
    Concurrency::Task<void> installUpdate(DeskloomUpdateItem item);
    // A check the user asked for: the user interface is shown and follows the state. While a check or an install
    // runs it follows that one; without a feed it says that no check can run.
    void checkForUpdatesWithUserInterface();
    // Set by the application's views: shows the window that follows the state (see `DeskloomUpdateWindow`), for a
    // check the user asked for and for an update a background check found.
    std::function<void(std::shared_ptr<DeskloomUpdater>)> showUserInterface;

    // The version installed in the application folder (its Info.plist's "CFBundleShortVersionString"), else the
    // running one.
    std::string installedVersion() const;
    // The executable of the application installed in the application folder, read from its bundle now: what a
    // relaunch starts. Nothing when the folder holds no application.
    std::optional<Foundation::URL> installedExecutableURL() const;

private:
    DeskloomUpdater(Configuration configuration, Delegate delegate)
        : configuration_(std::move(configuration)), delegate_(std::move(delegate)) {}
    void refreshCanCheck();
    void scheduleBackgroundChecks();
    // Starts a check as a task of its own, so that `cancelCheck` reaches it whoever waits for it; the caller has
    // made sure one can start.
    Concurrency::TaskHandle<std::optional<DeskloomUpdateItem>> startCheck();
    Concurrency::Task<std::optional<DeskloomUpdateItem>> readFeed();
    // Ends a check or an install with its outcome.
    void finish(State outcome);
    Concurrency::Task<void> install(const DeskloomUpdateItem& item);

    Configuration configuration_;
    Delegate delegate_;
    bool started_ = false;
    bool busy_ = false;
    Combine::ObservableProperty<bool> canCheckForUpdates_{false};
    Combine::ObservableProperty<State> state_;
    Concurrency::TaskHandle<void> backgroundChecks_;
    Concurrency::TaskHandle<std::optional<DeskloomUpdateItem>> check_;
    // The update this process installed, until it relaunches.
    std::optional<DeskloomUpdateItem> installed_;
};

// The failure of one update step, with the text the window shows.
class DeskloomUpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Deskloom
