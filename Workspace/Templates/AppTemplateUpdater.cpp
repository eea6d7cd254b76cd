/*
 * Keeps the template folder current, first from the set in the resource bundle and then from the
 * template service. The commit time stored in the folder steers both paths: seeding compares it
 * with the bundled time, and an update pass compares it with the manifest's. A pass fetches the
 * manifest, downloads the archive, checks its digest and only then installs it. A detached task
 * repeats the pass daily, and the mutex and started flag keep it to one task per updater.
 */
#include "Workspace/Templates/AppTemplateUpdater.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/CommonCrypto/CommonDigest.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Templates/AppTemplateUpdateManifest.hpp"
#include "Workspace/Templates/AppTemplateUpdaterError.hpp"
#include "Workspace/Templates/SHA256Digest.hpp"
#include "Workspace/Templates/TemplateFiles.hpp"
#include "Workspace/Templates/TemplateServiceConfiguration.hpp"

#include <cctype>

namespace Workspace {

using Foundation::FileManager;
using Foundation::URL;
using TemplateFiles::ScopedRemoval;

namespace {

// Lies inside the template folder, so swapping in a new folder replaces the set and its time
// together.
constexpr std::string_view updatedAtName = ".updated-at";
constexpr double manifestTimeout = 30;
constexpr double archiveTimeout = 60;

// Blank pieces are dropped, so "a; b;;" gives "a" and "b", and an empty text gives no hosts, which
// makes isAllowedArchiveURL fall back to the service host.
std::vector<std::string> splitHosts(std::string_view text) {
    std::vector<std::string> hosts;
    while (!text.empty()) {
        auto end = text.find(';');
        auto host = Foundation::trimmingWhitespacesAndNewlines(text.substr(0, end));
        if (!host.empty()) {
            hosts.push_back(host);
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return hosts;
}

// A digest of 32 bytes is 64 hexadecimal digits. Both letter cases pass, so the later comparison
// has to lower the text first.
bool isSHA256Text(const std::optional<std::string>& text) {
    if (!text || text->size() != 2 * CC_SHA256_DIGEST_LENGTH) {
        return false;
    }
    for (char c : *text) {
        // The cast matters because isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// A response that is not HTTP leaves the cast null and fails like a status outside 200 to 299.
void requireSuccess(const std::shared_ptr<Foundation::URLResponse>& response) {
    auto http = std::dynamic_pointer_cast<Foundation::HTTPURLResponse>(response);
    if (!http || http->statusCode() < 200 || http->statusCode() > 299) {
        throw AppTemplateUpdaterError(AppTemplateUpdaterError::Case::invalidResponse);
    }
}

// Reads a transfer's size failure as the updater's own error.
template <class T>
Concurrency::Task<T> limited(Concurrency::Task<T> transfer, AppTemplateUpdaterError::Case tooLarge) {
    // Filled only for the size failure: success returns inside the try and other errors are
    // rethrown, so the last line always has an error to throw.
    std::optional<AppTemplateUpdaterError> failure;
    try {
        co_return co_await std::move(transfer);
    } catch (const Foundation::URLError& error) {
        if (error.code() != Foundation::URLError::Code::dataLengthExceedsMaximum) {
            throw;
        }
        failure.emplace(tooLarge);
    }
    throw *failure;
}

} // namespace

AppTemplateUpdater::Configuration AppTemplateUpdater::Configuration::standard() {
    Configuration configuration;
    configuration.serviceHost = TemplateServiceConfiguration::serviceHost;
    configuration.archiveHosts = splitHosts(TemplateServiceConfiguration::archiveHosts);
    return configuration;
}

// Shared ownership is required, since checkForUpdates uses weak_from_this and update uses
// shared_from_this, which throws on an object no shared_ptr owns.
std::shared_ptr<AppTemplateUpdater> AppTemplateUpdater::make(URL templateDirectoryURL,
                                                             Configuration configuration) {
    return std::shared_ptr<AppTemplateUpdater>(
        new AppTemplateUpdater(std::move(templateDirectoryURL), std::move(configuration)));
}

AppTemplateUpdater::AppTemplateUpdater(URL templateDirectoryURL, Configuration configuration)
    : templateDirectoryURL_(std::move(templateDirectoryURL)), configuration_(std::move(configuration)) {
}

// A configured moveItem takes the place of the file manager for moves made through this method;
// update moves its download directly.
void AppTemplateUpdater::move(const URL& from, const URL& to) const {
    if (configuration_.moveItem) {
        configuration_.moveItem(from, to);
    } else {
        FileManager::defaultManager().moveItem(from, to);
    }
}

void AppTemplateUpdater::seedBundledTemplates() {
    FileManager::defaultManager().createDirectory(templateDirectoryURL_, true);
    auto installed = installedCommitTime();
    auto files = templateFiles(templateDirectoryURL_);
    // Both the time and the files must be there. With a bundled time of 100, an installed 100 with
    // files is kept, while 90, an unreadable time, or 120 with no template files leads to a
    // reinstall from the bundle. In the last case the stored time drops to 100, so a later pass
    // can fetch the newer set again.
    if (installed && *installed >= bundledCommitTime && !files.empty()) {
        return;
    }
    auto bundle =
        configuration_.resourceBundle ? configuration_.resourceBundle : WorkspaceResourceBundle::module();
    auto folder = bundle ? bundle->url("default-templates", "") : std::nullopt;
    if (!folder) {
        throw AppTemplateUpdaterError(AppTemplateUpdaterError::Case::bundledTemplatesMissing);
    }
    installBundledTemplates(*folder, bundledCommitTime);
}

void AppTemplateUpdater::checkForUpdates(std::function<void()> onTemplatesUpdated) {
    if (configuration_.serviceHost.empty()) {
        return;
    }
    // The lock makes testing and setting the flag one step, so simultaneous calls start one loop.
    // Later calls return at once, and their callback is not kept.
    std::lock_guard lock(mutex_);
    if (updateTaskStarted_) {
        return;
    }
    updateTaskStarted_ = true;
    std::weak_ptr<AppTemplateUpdater> weak = weak_from_this();
    updateTask_ = Concurrency::Task<void>::detached([weak, onTemplatesUpdated]() -> Concurrency::Task<void> {
        while (!Concurrency::isCancelled()) {
            try {
                // The strong reference lasts for one pass and is gone before the sleep, so the
                // waiting loop does not keep the updater alive. Once the updater is destroyed, the
                // next lock fails and the loop ends.
                if (auto self = weak.lock()) {
                    co_await self->runUpdate(onTemplatesUpdated);
                } else {
                    co_return;
                }
                // One day, counted from the end of the pass. A failed pass waits just as long,
                // because runUpdate logs the failure instead of passing it on.
                co_await Concurrency::sleep(Concurrency::seconds(86'400));
            } catch (const Concurrency::CancellationError&) {
                co_return;
            }
        }
    });
}

Concurrency::Task<void> AppTemplateUpdater::runUpdate(std::function<void()> onTemplatesUpdated) {
    if (configuration_.serviceHost.empty()) {
        co_return;
    }
    std::optional<std::string> failure;
    try {
        co_await update(std::move(onTemplatesUpdated));
    } catch (const Concurrency::CancellationError&) {
        throw;
    } catch (const Foundation::Error& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        auto site = CoreSupport::LogSite::current();
        // The warning names the public entry point instead of this helper.
        site.function = "checkForUpdates(onTemplatesUpdated:)";
        CoreSupport::Logger::warningAt(
            CoreSupport::Logger::items("Official application templates update failed:", *failure), " ", site);
    }
}

Concurrency::Task<void> AppTemplateUpdater::update(std::function<void()> onTemplatesUpdated) {
    using Foundation::URLRequest;
    using Foundation::URLSession;
    // Without a readable time the installed set counts as 0, so any positive manifest time is
    // newer.
    auto installed = installedCommitTime().value_or(0);
    auto manifestURL = URL::string("https://" + configuration_.serviceHost + "/app-templates");
    if (!manifestURL) {
        throw Foundation::URLError(Foundation::URLError::Code::badURL);
    }
    auto self = shared_from_this();
    // Shared by both requests, so a manifest redirect must also lead to an allowed archive host.
    // The captured self keeps the updater alive as long as a delegate holds this closure.
    auto sameHosts = [self](const Foundation::HTTPURLResponse&,
                            URLRequest next) -> std::optional<URLRequest> {
        // Redirects stay on HTTPS and on the hosts an archive may come from.
        if (!self->isAllowedArchiveURL(next.url)) {
            return std::nullopt;
        }
        return next;
    };
    auto manifestDelegate = std::make_shared<Foundation::URLSessionTaskDelegate>();
    manifestDelegate->maximumContentLength = configuration_.maximumManifestBytes;
    manifestDelegate->willPerformHTTPRedirection = sameHosts;
    auto [body, response] = co_await limited(
        URLSession::shared().data(
            URLRequest(*manifestURL, URLRequest::CachePolicy::useProtocolCachePolicy, manifestTimeout),
            manifestDelegate),
        AppTemplateUpdaterError::Case::invalidResponse);
    requireSuccess(response);
    auto manifest = Foundation::JSONDecoder().decode<AppTemplateUpdateManifest>(body);
    // Tested before the other fields, so a manifest that offers nothing newer may lack an address
    // or digest. With 200 installed, both 200 and 150 end the pass here without the callback.
    if (installed >= manifest.commitTime) {
        co_return;
    }
    // The presence test must stay ahead of the host check, which dereferences the address.
    if (manifest.commitTime <= 0 || !manifest.archiveURL || !isAllowedArchiveURL(*manifest.archiveURL) ||
        !isSHA256Text(manifest.sha256)) {
        throw AppTemplateUpdaterError(AppTemplateUpdaterError::Case::invalidManifest);
    }

    auto archiveDelegate = std::make_shared<Foundation::URLSessionTaskDelegate>();
    archiveDelegate->maximumContentLength = configuration_.maximumArchiveBytes;
    archiveDelegate->willPerformHTTPRedirection = sameHosts;
    auto [downloaded, archiveResponse] = co_await limited(
        URLSession::shared().download(
            URLRequest(*manifest.archiveURL, URLRequest::CachePolicy::useProtocolCachePolicy, archiveTimeout),
            archiveDelegate),
        AppTemplateUpdaterError::Case::archiveTooLarge);
    ScopedRemoval downloadedRemoval(downloaded);
    requireSuccess(archiveResponse);
    auto& files = FileManager::defaultManager();
    // Measures the file on disk as well, apart from the limit the delegate puts on the transfer.
    if (files.attributesOfItem(downloaded).size > configuration_.maximumArchiveBytes) {
        throw AppTemplateUpdaterError(AppTemplateUpdaterError::Case::archiveTooLarge);
    }
    auto zipFile = files.temporaryDirectory().appendingPathComponent(
        "deskloom-app-templates-" + Foundation::UUID().uuidString() + ".zip", false);
    // The move refuses to replace an existing item, so the zip is always this pass's own file.
    files.moveItem(downloaded, zipFile);
    // Cleanup passes from the old path to the new one only after the move succeeds; if the move
    // throws, the downloaded file is still removed.
    downloadedRemoval.dismiss();
    ScopedRemoval zipRemoval(zipFile);
    // The digest is compared before anything is unpacked, so a mismatch leaves the installed
    // templates untouched.
    if (sha256Hex(zipFile) != Foundation::lowercased(*manifest.sha256)) {
        throw AppTemplateUpdaterError(AppTemplateUpdaterError::Case::invalidArchive);
    }
    co_await installArchive(zipFile, manifest.commitTime);
    // Reached only after the new set is in place; every earlier failure throws past it.
    onTemplatesUpdated();
}

// Hosts must match whole, ignoring letter case, so a subdomain needs its own entry. A missing port
// counts as 443: an entry "a" accepts port 443 only, and "a:8443" accepts 8443 only.
bool AppTemplateUpdater::isAllowedArchiveURL(const URL& url) const {
    auto host = url.host();
    if (url.scheme() != "https" || !host || host->empty()) {
        return false;
    }
    auto allowed = configuration_.archiveHosts.empty() ? std::vector<std::string>{configuration_.serviceHost}
                                                       : configuration_.archiveHosts;
    for (const auto& entry : allowed) {
        // Parsing the entry as a URL separates its host from an optional port; an entry that does
        // not parse matches nothing.
        auto pattern = URL::string("https://" + entry + "/");
        if (pattern && pattern->host() &&
            Foundation::lowercased(*pattern->host()) == Foundation::lowercased(*host) &&
            pattern->port().value_or(443) == url.port().value_or(443)) {
            return true;
        }
    }
    return false;
}

// A missing file, malformed UTF-8 and text that is not an integer all give no value, which callers
// treat as nothing installed.
std::optional<std::int64_t> AppTemplateUpdater::installedCommitTime() const {
    auto contents = FileManager::defaultManager().contents(
        templateDirectoryURL_.appendingPathComponent(std::string(updatedAtName), false));
    if (!contents) {
        return std::nullopt;
    }
    auto text = contents->toString();
    // Decoding alters malformed bytes, so a difference shows that the text was not valid UTF-8.
    if (Foundation::decodingUTF8(text) != text) {
        return std::nullopt;
    }
    return Foundation::integerValue<std::int64_t>(Foundation::trimmingWhitespacesAndNewlines(text));
}

// Looks at the folder's direct entries only, which is enough because installs copy every template
// flat into it.
std::vector<URL> AppTemplateUpdater::templateFiles(const URL& folder) {
    std::vector<URL> files;
    for (const auto& entry : FileManager::defaultManager().contentsOfDirectory(folder)) {
        if (!TemplateFiles::isHidden(entry) && TemplateFiles::hasTemplateExtension(entry) &&
            TemplateFiles::itemType(entry) == Foundation::FileAttributes::Type::regular) {
            files.push_back(entry);
        }
    }
    return files;
}

// The trailing newline is trimmed again by installedCommitTime. An install calls this on the
// staging folder, before that folder takes the official place.
void AppTemplateUpdater::writeCommitTime(std::int64_t commitTime, const URL& folder) {
    Foundation::writeFileAtomically(folder.appendingPathComponent(std::string(updatedAtName), false).path(),
                                    std::to_string(commitTime) + "\n", false);
}

} // namespace Workspace
