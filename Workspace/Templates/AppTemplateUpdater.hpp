#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// Keeps the official template folder filled: seeds it from the set the application ships, and swaps in newer
// sets from the template service, once at start and then every 24 hours. A set is installed whole or not at
// all, through a staging folder beside the official one and a backup of the previous folder.
//
// What comes from the service is checked before anything is unpacked: the archive must come over HTTPS from
// an allowed host, match the digest the manifest gives, stay within the size caps while it downloads, and
// list no link, no absolute or escaping name, and not too many entries or bytes.
class AppTemplateUpdater : public std::enable_shared_from_this<AppTemplateUpdater> {
public:
    static constexpr std::int64_t bundledCommitTime = 1795044290;

    struct Configuration {
        // Host (with an optional ":port") of the template service; empty: the updater sends no request.
        std::string serviceHost;
        // Hosts an archive may come from, each with an optional ":port"; empty: the service host alone.
        std::vector<std::string> archiveHosts;
        // Where "default-templates" is looked up; the Workspace module's resource bundle when absent.
        std::optional<Foundation::Bundle> resourceBundle;
        std::uint64_t maximumManifestBytes = 64 * 1024;
        std::uint64_t maximumArchiveBytes = 33'554'432;
        std::uint64_t maximumArchiveEntries = 1'000;
        std::uint64_t maximumUnpackedBytes = 64ull * 1024 * 1024;
        // Moves a file or folder; the file manager's move when empty (tests make a move fail through it).
        std::function<void(const Foundation::URL& from, const Foundation::URL& to)> moveItem;

        // The build's settings: its template service host and archive hosts.
        static Configuration standard();
    };

    static std::shared_ptr<AppTemplateUpdater> make(Foundation::URL templateDirectoryURL,
                                                    Configuration configuration = Configuration::standard());

    const Foundation::URL& templateDirectoryURL() const { return templateDirectoryURL_; }

    // Installs the shipped set when the folder has no template file, no readable commit time, or an older
    // one.
    void seedBundledTemplates();

    // Starts the update loop once (later calls do nothing) and returns at once. `onTemplatesUpdated` is
    // called on the loop's task after each install. Without a service host there is no loop.
    void checkForUpdates(std::function<void()> onTemplatesUpdated);

    // One pass: asks for the manifest and installs a newer set. Never throws except `CancellationError`:
    // every failure is logged.
    Concurrency::Task<void> runUpdate(std::function<void()> onTemplatesUpdated);

    // The commit time in ".updated-at", when it reads as one.
    std::optional<std::int64_t> installedCommitTime() const;
    // The folder's top-level template files (hidden ones left out); throws when it cannot be listed.
    static std::vector<Foundation::URL> templateFiles(const Foundation::URL& folder);
    // Writes ".updated-at" into `folder`, atomically.
    static void writeCommitTime(std::int64_t commitTime, const Foundation::URL& folder);

    // The steps of an install, in the order a pass takes them.
    Concurrency::Task<void> installArchive(Foundation::URL zipFile, std::int64_t commitTime);
    Concurrency::Task<void> listArchiveEntries(Foundation::URL zipFile);
    Concurrency::Task<void> runUnzip(std::vector<std::string> arguments);
    void installBundledTemplates(const Foundation::URL& bundledFolder, std::int64_t commitTime);
    void replaceOfficialTemplates(const std::vector<Foundation::URL>& files, std::int64_t commitTime);

    // Removes what installs cut short by the end of their process left beside `templateDirectoryURL`: staging
    // folders always, backup folders once the official folder is in place (a folder of exactly those names; links
    // are not followed). For the start of the application, before any install runs. Returns how many went.
    static std::size_t removeInterruptedInstalls(const Foundation::URL& templateDirectoryURL);

private:
    AppTemplateUpdater(Foundation::URL templateDirectoryURL, Configuration configuration);

    Concurrency::Task<void> update(std::function<void()> onTemplatesUpdated);
    bool isAllowedArchiveURL(const Foundation::URL& url) const;
    void move(const Foundation::URL& from, const Foundation::URL& to) const;

    Foundation::URL templateDirectoryURL_;
    Configuration configuration_;
    std::mutex mutex_;
    bool updateTaskStarted_ = false;
    Concurrency::TaskHandle<void> updateTask_;
};

} // namespace Workspace
