#pragma once

#include "Platform/Foundation/Values/URL.hpp"
#include "Workspace/Templates/AppTemplate.hpp"
#include "Workspace/Templates/AppTemplateUpdater.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// The catalog of app templates: the official and the custom folder, read into a cache on first use, lookups
// by bundle identifier (custom templates first) and by file, and the saving of custom templates. The catalog
// on the default official folder also seeds that folder from the shipped set and starts the template updater,
// whose installs drop the cache.
class AppAdapter : public std::enable_shared_from_this<AppAdapter> {
public:
    struct TemplateCollections {
        std::vector<AppTemplate> official;
        std::vector<AppTemplate> custom;
    };

    // The process's catalog, on the default folders.
    static AppAdapter& shared();
    // A catalog on two folders. `updaterConfiguration` serves only the catalog on the default official
    // folder, the one catalog that has an updater.
    static std::shared_ptr<AppAdapter> make(Foundation::URL templateDirectoryURL,
                                            Foundation::URL customTemplateDirectoryURL,
                                            AppTemplateUpdater::Configuration updaterConfiguration =
                                                AppTemplateUpdater::Configuration::standard());

    // The application's folder in Application Support, named after its bundle ("Deskloom").
    static Foundation::URL applicationSupportDirectory();
    // "Official Templates" and "Custom Templates" in it, created on first use.
    static Foundation::URL defaultTemplateDirectoryURL();
    static Foundation::URL defaultCustomTemplateDirectoryURL();

    const Foundation::URL& templateDirectoryURL() const { return templateDirectoryURL_; }
    const Foundation::URL& customTemplateDirectoryURL() const { return customTemplateDirectoryURL_; }
    const std::shared_ptr<AppTemplateUpdater>& templateUpdater() const { return templateUpdater_; }

    // Both lists, each in file-name order; read from disk when the cache is empty, under the lock.
    TemplateCollections templateCollections() const;
    void invalidateTemplateCache();
    // Puts a pair of lists in the cache in place of the folders' (tests give templates without files this
    // way).
    void setTemplateCollections(TemplateCollections collections);

    // The best template for a bundle identifier: a custom one when any matches, else an official one. Nothing
    // for an empty identifier.
    std::optional<AppTemplate> templateForBundleIdentifier(std::string_view bundleIdentifier) const;
    // The best template of the custom (true) or official (false) list.
    std::optional<AppTemplate> findTemplate(std::string_view bundleIdentifier, bool custom) const;
    // The template whose file is at `path` ("~" and paths relative to the home folder allowed), custom
    // templates first.
    std::optional<AppTemplate> templateForFile(std::string_view path) const;

    // Scores every pattern: "*" 0, an exact match 2, a matching regular expression 1; the best score wins,
    // and among equal scores the earlier template.
    static std::optional<AppTemplate> firstMatchingTemplate(const std::vector<AppTemplate>& templates,
                                                            std::string_view bundleIdentifier);
    // A pattern with any of *+?[]{}| or a \d \D \w \W \s \S class is a regular expression; anything else is
    // only ever compared exactly.
    static bool isRegularExpressionPattern(std::string_view pattern);
    // Whether the expression matches anywhere in the value; a pattern that does not compile is logged and
    // never matches.
    static bool matches(std::string_view pattern, std::string_view value);

    // The folder's template files (regular files, not hidden, ".yaml" or ".yml" in any case), in file-name
    // order; a file that cannot be read is logged and left out.
    static std::vector<AppTemplate> loadTemplates(const Foundation::URL& folder, AppTemplate::Source source);
    static std::optional<AppTemplate> loadTemplateFile(const Foundation::URL& file,
                                                       AppTemplate::Source source);

    // Checks and writes a custom template; a new one gets a file of its own (never replacing one), an edited
    // one rewrites `replacedFileURL` in place. Throws `AppAdapterError` for what the user can correct and the
    // file system's error otherwise; nothing is written then.
    AppTemplate saveCustomTemplate(const AppTemplate& appTemplate,
                                   const std::optional<Foundation::URL>& replacedFileURL = std::nullopt);

    // The name without any white space, in lower case: two names with the same key would collide.
    static std::string normalizedTemplateKey(std::string_view name);
    static bool isDuplicateTemplateFile(const Foundation::URL& entry, std::string_view key,
                                        const std::optional<Foundation::URL>& replacedFileURL);

private:
    AppAdapter(Foundation::URL templateDirectoryURL, Foundation::URL customTemplateDirectoryURL);

    Foundation::URL templateDirectoryURL_;
    Foundation::URL customTemplateDirectoryURL_;
    mutable std::mutex lock_;
    mutable std::optional<TemplateCollections> cachedTemplateCollections_;
    std::shared_ptr<AppTemplateUpdater> templateUpdater_;
};

} // namespace Workspace
