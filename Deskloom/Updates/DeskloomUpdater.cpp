/*
 * Runs the update cycle: timed or requested checks read the feed and pick the newest allowed item,
 * and a separate call installs one. Checks and installs share busy_, so one excludes the other,
 * and each ends in finish, which clears the flag, publishes the outcome and refreshes
 * canCheckForUpdates_. Cancellation resets the state and is rethrown, while other failures become
 * a failed state with a message. An install downloads, verifies and unpacks into a private
 * directory, and replaces the application only after its checks have passed. startUpdater must run
 * before a check is possible.
 */
#include "Deskloom/Updates/DeskloomUpdater.hpp"

#include "Deskloom/Updates/DeskloomBuildConfiguration.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Utils/Text/String+VersionComparison.hpp"
#include "Workspace/Templates/TemplateFiles.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace Deskloom {

using Foundation::FileManager;
using Foundation::URL;
using Workspace::TemplateFiles::ScopedRemoval;

namespace {

// Follows a redirect only to another HTTPS address; any other ends the transfer with the redirect itself.
std::shared_ptr<Foundation::URLSessionTaskDelegate>
httpsOnlyTransfer(std::optional<std::uint64_t> maximumLength) {
    auto delegate = std::make_shared<Foundation::URLSessionTaskDelegate>();
    delegate->willPerformHTTPRedirection =
        [](const Foundation::HTTPURLResponse&,
           Foundation::URLRequest next) -> std::optional<Foundation::URLRequest> {
        // Refusing the redirect leaves its 3xx response as the final one, which requireSuccess
        // then rejects.
        if (next.url.scheme() != "https") {
            return std::nullopt;
        }
        return next;
    };
    // The feed passes its configured limit here, and the archive its announced length.
    delegate->maximumContentLength = maximumLength;
    return delegate;
}

void requireSuccess(const std::shared_ptr<Foundation::URLResponse>& response, const char* what) {
    // A response that is not HTTP fails the cast and is treated as a failure, with no status in
    // the message.
    auto http = std::dynamic_pointer_cast<Foundation::HTTPURLResponse>(response);
    if (!http || http->statusCode() < 200 || http->statusCode() >= 300) {
        throw DeskloomUpdateError(std::string(what) + " could not be loaded over HTTPS" +
                                  (http ? " (status " + std::to_string(http->statusCode()) + ")." : "."));
    }
}

std::string infoText(const Foundation::Bundle& bundle, const char* key) {
    auto value = bundle.objectForInfoDictionaryKey(key);
    // A missing key and a value that is not text both give an empty string, which callers treat as
    // no version.
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? *text : std::string();
}

} // namespace

DeskloomUpdater::Configuration DeskloomUpdater::Configuration::standard() {
    Configuration configuration;
    configuration.feedURL = BuildConfiguration::updateFeedURL;
    configuration.publicKey = BuildConfiguration::updatePublicKey;
    configuration.applicationURL = Foundation::Bundle::main().bundleURL();
    configuration.runningVersion = infoText(Foundation::Bundle::main(), "CFBundleShortVersionString");
    return configuration;
}

std::shared_ptr<DeskloomUpdater> DeskloomUpdater::make(Configuration configuration, Delegate delegate) {
    return std::shared_ptr<DeskloomUpdater>(
        new DeskloomUpdater(std::move(configuration), std::move(delegate)));
}

DeskloomUpdater::~DeskloomUpdater() {
    // The loop holds the updater only weakly, so without this it would linger until its next
    // deadline before noticing that the updater is gone.
    backgroundChecks_.cancel();
    check_.cancel();
}

void DeskloomUpdater::startUpdater() {
    started_ = true;
    refreshCanCheck();
    // The handle test keeps a second call from starting a second loop; without a feed address
    // there is nothing to schedule.
    if (!configuration_.feedURL.empty() && !backgroundChecks_) {
        scheduleBackgroundChecks();
    }
}

void DeskloomUpdater::scheduleBackgroundChecks() {
    std::weak_ptr<DeskloomUpdater> weakUpdater = weak_from_this();
    backgroundChecks_ =
        Concurrency::spawn(Concurrency::MainActor::shared(), [weakUpdater]() -> Concurrency::Task<void> {
            auto deadline = Concurrency::ContinuousClock::now() + Concurrency::seconds(firstBackgroundCheckDelay);
            for (;;) {
                co_await Concurrency::sleepUntil(deadline);
                // Counts on from the previous deadline, not from now, so the time a check takes
                // does not shift the ones after it.
                deadline += Concurrency::seconds(backgroundCheckInterval);
                // Locked after the sleep and released at the end of each pass, so the loop does
                // not keep the updater alive while it waits.
                auto updater = weakUpdater.lock();
                if (!updater) {
                    co_return;
                }
                // A check already running (one the user asked for) stands for this one.
                if (!updater->canCheckForUpdates()) {
                    continue;
                }
                auto check = updater->startCheck();
                std::optional<DeskloomUpdateItem> found;
                // readFeed turns its other failures into a failed state, so cancellation is what
                // has to be caught here.
                try {
                    found = co_await check.value();
                } catch (const Concurrency::CancellationError&) {
                    // The user cancelled it in the window, or the updater is going; the next one is due tomorrow.
                    continue;
                }
                // A background check that finds nothing, or fails, opens no window.
                if (found && updater->showUserInterface) {
                    updater->showUserInterface(updater);
                }
            }
        });
}

// Derived from started_, busy_ and the feed address, so it must be called after a change to either
// flag.
void DeskloomUpdater::refreshCanCheck() {
    canCheckForUpdates_ = started_ && !busy_ && !configuration_.feedURL.empty();
}

// The outcome is stored before the refresh: an observer that starts a new check on hearing it is
// possible would otherwise have its checking state overwritten.
void DeskloomUpdater::finish(State outcome) {
    busy_ = false;
    state_ = std::move(outcome);
    refreshCanCheck();
}

// Each case ends in showing the window, so the reason a check cannot run is set as the state
// first.
void DeskloomUpdater::checkForUpdatesWithUserInterface() {
    if (configuration_.feedURL.empty()) {
        state_ = State{Phase::unavailable, std::nullopt,
                       "This build of Deskloom has no update feed configured, so it cannot check for updates."};
    } else if (!started_) {
        state_ = State{Phase::unavailable, std::nullopt, "Deskloom's updater has not started yet. Try again shortly."};
    } else if (!busy_) {
        startCheck();
    }
    // Otherwise a check or an install is under way: the window follows it.
    if (showUserInterface) {
        showUserInterface(shared_from_this());
    }
}

// An empty result means either that no update was found or that no check could start; the state
// tells them apart.
Concurrency::Task<std::optional<DeskloomUpdateItem>> DeskloomUpdater::checkForUpdates() {
    if (!canCheckForUpdates()) {
        co_return std::nullopt;
    }
    auto check = startCheck();
    co_return co_await check.value();
}

// Does not test busy_ itself, so callers must. The flag is set before the task is spawned, so a
// second request is turned away even if the task has not begun to run.
Concurrency::TaskHandle<std::optional<DeskloomUpdateItem>> DeskloomUpdater::startCheck() {
    busy_ = true;
    refreshCanCheck();
    state_ = State{Phase::checking, std::nullopt, {}};
    // Cancelled with the task that starts it, as the background checks are when the updater goes.
    check_ = Concurrency::spawn(
        Concurrency::MainActor::shared(), Concurrency::SpawnOptions{.inheritCancellation = true},
        [self = shared_from_this()]() -> Concurrency::Task<std::optional<DeskloomUpdateItem>> {
            co_return co_await self->readFeed();
        });
    return check_;
}

void DeskloomUpdater::cancelCheck() {
    // An install sets busy_ as well but does not run in check_, hence the test of the phase.
    if (busy_ && state().phase == Phase::checking) {
        check_.cancel();
    }
}

// Falls back to the running version when there is no bundle at the application's address or it
// carries no version text.
std::string DeskloomUpdater::installedVersion() const {
    if (auto bundle = Foundation::Bundle::atURL(configuration_.applicationURL)) {
        if (auto version = infoText(*bundle, "CFBundleShortVersionString"); !version.empty()) {
            return version;
        }
    }
    return configuration_.runningVersion;
}

std::optional<Foundation::URL> DeskloomUpdater::installedExecutableURL() const {
    auto bundle = Foundation::Bundle::atURL(configuration_.applicationURL);
    return bundle ? bundle->executableURL() : std::nullopt;
}

Concurrency::Task<std::optional<DeskloomUpdateItem>> DeskloomUpdater::readFeed() {
    std::optional<DeskloomUpdateItem> found;
    State outcome{Phase::upToDate, std::nullopt, {}};
    try {
        // Cancelled before it began.
        Concurrency::checkCancellation();
        auto url = URL::string(configuration_.feedURL);
        if (!url || url->scheme() != "https") {
            throw DeskloomUpdateError("The update feed is not an HTTPS address.");
        }
        auto [data, response] = co_await Foundation::URLSession::shared().data(
            Foundation::URLRequest(*url, Foundation::URLRequest::CachePolicy::reloadIgnoringLocalCacheData,
                                   30),
            httpsOnlyTransfer(configuration_.maximumFeedBytes));
        requireSuccess(response, "The update feed");
        nlohmann::json json;
        try {
            json = Foundation::JSONDecoder::parse(data.view());
        } catch (const std::exception&) {
            // Replaces the parser's error, which the last handler below would otherwise report as
            // a feed that could not be loaded.
            throw DeskloomUpdateError("The update feed could not be read.");
        }
        auto feed = DeskloomUpdateFeed::fromJSON(json);
        // Runs before the selection, so the item that is found and shown carries the delegate's
        // changes, such as rewritten notes links.
        if (delegate_.feedDidLoad) {
            delegate_.feedDidLoad(feed);
        }
        const auto allowed =
            delegate_.allowedChannels ? delegate_.allowedChannels() : std::set<std::string>{};
        // What is installed, not what runs: an update installed and not yet running is not offered again.
        const auto installed = installedVersion();
        // Keeps the highest version above the installed one. With 1.2 installed and 1.3, 1.5, 1.4
        // in the feed, found goes to 1.3, then 1.5, and 1.4 is passed over. Of two equal versions
        // the earlier entry stays.
        for (const auto& item : feed.items) {
            // An item without a channel passes for everyone; a named channel must be in the
            // allowed set.
            if (item.channel && !allowed.contains(*item.channel)) {
                continue;
            }
            if (Utils::compareVersion(item.version, installed) != Foundation::ComparisonResult::orderedDescending) {
                continue;
            }
            if (!found || Utils::compareVersion(item.version, found->version) ==
                              Foundation::ComparisonResult::orderedDescending) {
                found = item;
            }
        }
        if (found) {
            // With nothing newer, an update this updater installed earlier is still reported as
            // installed, not as up to date, as long as it is the version on disk.
            outcome = State{Phase::updateFound, found, {}};
        } else if (installed_ && installed_->version == installed) {
            outcome = State{Phase::installed, installed_, {}};
        }
    } catch (const Concurrency::CancellationError&) {
        // Finish comes before the rethrow; otherwise busy_ would stay set and no later check or
        // install could start.
        finish(State{});
        throw;
    } catch (const DeskloomUpdateError& error) {
        outcome = State{Phase::failed, std::nullopt, error.what()};
    } catch (const std::exception&) {
        outcome = State{Phase::failed, std::nullopt, "The update feed could not be loaded."};
    }
    finish(outcome);
    co_return found;
}

// Takes the item by value because the coroutine may outlive the caller's object; install then
// refers to the copy in this frame. A call while a check or install is running does nothing.
Concurrency::Task<void> DeskloomUpdater::installUpdate(DeskloomUpdateItem item) {
    if (busy_) {
        co_return;
    }
    busy_ = true;
    refreshCanCheck();
    state_ = State{Phase::installing, item, {}};
    State outcome{Phase::installed, item, {}};
    try {
        co_await install(item);
    } catch (const Concurrency::CancellationError&) {
        finish(State{});
        throw;
    } catch (const DeskloomUpdateError& error) {
        outcome = State{Phase::failed, item, error.what()};
    } catch (const std::exception&) {
        outcome = State{Phase::failed, item, "The update could not be installed."};
    }
    finish(outcome);
}

// Goes from cheap checks to costly ones and leaves the installed application alone until the new
// one is staged beside it. Each refusal is thrown, and installUpdate turns it into the failed
// state.
Concurrency::Task<void> DeskloomUpdater::install(const DeskloomUpdateItem& item) {
    if (configuration_.publicKey.empty()) {
        throw DeskloomUpdateError("Updates cannot be verified: no signing key is configured.");
    }
    if (item.archiveURL.scheme() != "https") {
        throw DeskloomUpdateError("The update is not offered over HTTPS.");
    }
    // Checked before the download because the announced length also serves as the transfer's
    // limit.
    if (item.length == 0 || item.length > configuration_.maximumArchiveBytes) {
        throw DeskloomUpdateError("The update's size is not acceptable.");
    }
    // Tested again here, since the installed version may have changed after the check that found
    // this item.
    if (Utils::compareVersion(item.version, installedVersion()) != Foundation::ComparisonResult::orderedDescending) {
        throw DeskloomUpdateError("The update is not newer than the installed version.");
    }

    auto& files = FileManager::defaultManager();
    auto work = files.temporaryDirectory().appendingPathComponent(
        "deskloom-update-" + Foundation::UUID().uuidString(), true);
    // Owner-only and new: nobody else can place or change what is checked and installed from here.
    if (::mkdir(work.path().c_str(), 0700) != 0) {
        throw Foundation::CocoaError::fromErrno(errno, work.path(), true);
    }
    // From here on, each way out, exceptions included, removes the archive and whatever was
    // unpacked.
    ScopedRemoval workRemoval(work);

    Foundation::URLRequest request(item.archiveURL,
                                   Foundation::URLRequest::CachePolicy::reloadIgnoringLocalCacheData, 60);
    std::optional<Foundation::URLSession::DownloadResult> download;
    try {
        download = co_await Foundation::URLSession::shared().download(std::move(request),
                                                                      httpsOnlyTransfer(item.length));
    } catch (const Foundation::URLError& error) {
        if (error.code() == Foundation::URLError::Code::dataLengthExceedsMaximum) {
            throw DeskloomUpdateError("The update is longer than announced.");
        }
        throw DeskloomUpdateError("The update could not be downloaded.");
    }
    auto archive = work.appendingPathComponent("update.zip", false);
    {
        // Covers the downloaded file until it has moved into the work directory: a bad status or a
        // failed move still removes it.
        ScopedRemoval downloaded(download->first);
        requireSuccess(download->second, "The update");
        files.moveItem(download->first, archive);
        downloaded.dismiss();
    }
    auto bytes = Foundation::Data::contentsOf(archive);
    // The transfer limit stops an archive that is too long; this catches one that is too short.
    if (bytes.size() != item.length) {
        throw DeskloomUpdateError("The update's length differs from the announced one.");
    }
    // Covers the whole archive and comes before any unpacking, so the zip code does not see bytes
    // that fail the check.
    if (!verifyEd25519Signature(configuration_.publicKey, item.edSignature, bytes.view())) {
        throw DeskloomUpdateError("The update's signature is not valid.");
    }

    try {
        co_await Workspace::checkZipArchive(archive, configuration_.archiveLimits);
        auto unpacked = work.appendingPathComponent("unpacked", true);
        files.createDirectory(unpacked, false);
        co_await Workspace::unzipArchive(archive, unpacked);
    } catch (const Foundation::Error& error) {
        throw DeskloomUpdateError(std::string("The update's archive was refused: ") + error.what());
    }
    // The bundle in the archive must bear the same directory name as the installed application.
    auto name = configuration_.applicationURL.lastPathComponent();
    auto candidate = work.appendingPathComponent("unpacked", true).appendingPathComponent(name, true);
    Foundation::FileAttributes attributes;
    try {
        attributes = files.attributesOfItem(candidate);
    } catch (const Foundation::Error&) {
        throw DeskloomUpdateError("The update holds no " + name + ".");
    }
    // Anything but a directory gives no bundle and ends in the version error below.
    auto bundle = attributes.type == Foundation::FileAttributes::Type::directory
                      ? Foundation::Bundle::atURL(candidate)
                      : std::nullopt;
    // The signature covers the archive but not the feed's version text, so this ties the two
    // together. The texts must be identical: "1.4" announced and "1.4.0" inside is refused.
    if (!bundle || infoText(*bundle, "CFBundleShortVersionString") != item.version) {
        throw DeskloomUpdateError("The update holds another version than it announced.");
    }
    // A relaunch starts the program the bundle names; an application without it could not start again.
    auto program = bundle->executableURL();
    if (!program || !files.fileExists(*program) || files.isDirectory(*program)) {
        throw DeskloomUpdateError("The update holds no program to start.");
    }

    // Staged beside the application first, so the swap is two renames on one disk.
    auto parent = configuration_.applicationURL.deletingLastPathComponent();
    auto staging =
        parent.appendingPathComponent("." + name + "-update-" + Foundation::UUID().uuidString(), true);
    auto backup =
        parent.appendingPathComponent("." + name + "-previous-" + Foundation::UUID().uuidString(), true);
    // The temporary directory may be on another disk, where a move becomes a copy; that slow step,
    // which can fail halfway, happens while the old application is still in place.
    files.moveItem(candidate, staging);
    ScopedRemoval stagingRemoval(staging);
    bool hadApplication = files.fileExists(configuration_.applicationURL);
    if (hadApplication) {
        // Moved aside rather than overwritten, because moveItem fails if the destination exists,
        // and because the old bundle is needed for going back.
        files.moveItem(configuration_.applicationURL, backup);
    }
    try {
        files.moveItem(staging, configuration_.applicationURL);
    } catch (...) {
        if (hadApplication) {
            // A failure to restore is swallowed so that the error below is the one reported; the
            // old bundle then stays under its backup name.
            try {
                files.moveItem(backup, configuration_.applicationURL);
            } catch (...) {
            }
        }
        throw DeskloomUpdateError("The update could not replace the application.");
    }
    // The staged bundle is now the application, so nothing is left at the staging address to
    // remove.
    stagingRemoval.dismiss();
    // Lets a later readFeed report this version as installed.
    installed_ = item;
    if (hadApplication) {
        // The old bundle is given up only after the swap has succeeded, when the scope ends.
        ScopedRemoval previous(backup);
    }
}

} // namespace Deskloom
