/*
 * Supplies application templates from an official and a custom folder and picks the one that fits
 * a bundle identifier or a file path. Lookups take a copy of both lists from
 * templateCollections(), which fills the cache under lock_ when it is empty; loadTemplates() and
 * loadTemplateFile() do the reading, and AppTemplate::fromFileContents() the parsing. make()
 * finishes the setup that the constructor leaves out: seeding and the update check. Dropping the
 * cache is enough to make changed files visible, since the next lookup reads the folders again.
 */
#include "Workspace/Templates/AppAdapter.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"
#include "Platform/Foundation/Formatting/StringTransform.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Workspace/Templates/TemplateFiles.hpp"

#include <algorithm>

namespace Workspace {

using Foundation::FileManager;
using Foundation::URL;

namespace {

// A failed creation is only logged and the URL is returned all the same, so callers must not take
// the folder's existence for granted. loadTemplates() turns a folder it cannot list into an empty
// list.
URL createdFolder(const URL& folder, const char* failureMessage) {
    try {
        FileManager::defaultManager().createDirectory(folder, true);
    } catch (const Foundation::Error& error) {
        CoreSupport::Logger::warning(failureMessage, folder.path(), error.errorDescription());
    }
    return folder;
}

// NFC gives one spelling to names that look alike: an "é" stored as one code point and one stored
// as "e" plus a combining accent give the same sort key.
std::string canonicalName(std::string name) {
    CFStringTransform(name, nullptr, "NFC", false);
    return name;
}

} // namespace

AppAdapter& AppAdapter::shared() {
    // The shared_ptr is allocated once and never deleted, so the catalog is not torn down during
    // static destruction while other code may still use it.
    static auto* adapter = new std::shared_ptr<AppAdapter>(
        make(defaultTemplateDirectoryURL(), defaultCustomTemplateDirectoryURL()));
    return **adapter;
}

std::shared_ptr<AppAdapter> AppAdapter::make(URL templateDirectoryURL, URL customTemplateDirectoryURL,
                                             AppTemplateUpdater::Configuration updaterConfiguration) {
    std::shared_ptr<AppAdapter> adapter(
        new AppAdapter(std::move(templateDirectoryURL), std::move(customTemplateDirectoryURL)));
    // Both paths are standardized first, so two spellings of the default folder still count as
    // equal. With another folder the adapter returns here and templateUpdater_ stays null, which
    // callers of templateUpdater() must expect.
    if (adapter->templateDirectoryURL_.standardized().path() !=
        defaultTemplateDirectoryURL().standardized().path()) {
        return adapter;
    }
    adapter->templateUpdater_ =
        AppTemplateUpdater::make(adapter->templateDirectoryURL_, std::move(updaterConfiguration));
    // Seeding comes before the update check, and its failure is logged without stopping that check
    // or the creation of the adapter.
    try {
        adapter->templateUpdater_->seedBundledTemplates();
    } catch (const std::exception& error) {
        CoreSupport::Logger::warning("Bundled application templates initialization failed:", error.what());
    }
    // The adapter owns the updater, so a strong capture in a callback the updater holds would keep
    // both alive. Once the adapter is gone, lock() gives null and the callback does nothing.
    std::weak_ptr<AppAdapter> weak = adapter;
    adapter->templateUpdater_->checkForUpdates([weak] {
        if (auto strong = weak.lock()) {
            strong->invalidateTemplateCache();
        }
    });
    return adapter;
}

AppAdapter::AppAdapter(URL templateDirectoryURL, URL customTemplateDirectoryURL)
    : templateDirectoryURL_(std::move(templateDirectoryURL)),
      customTemplateDirectoryURL_(std::move(customTemplateDirectoryURL)) {
}

// The name comes from the bundle's file name: "/Applications/Deskloom.app" gives "Deskloom", so a
// renamed bundle uses another folder. The result is worked out once per process. If the system
// reports no support directory, the usual path under the home folder is used.
URL AppAdapter::applicationSupportDirectory() {
    static const URL folder = [] {
        auto& files = FileManager::defaultManager();
        auto supports = files.urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                                   Foundation::SearchPathDomainMask::userDomainMask);
        URL base = supports.empty() ? files.homeDirectoryForCurrentUser().appendingPathComponent(
                                          "Library/Application Support", true)
                                    : supports.front();
        auto name = Foundation::Bundle::main().bundleURL().deletingPathExtension().lastPathComponent();
        return base.appendingPathComponent(name, true);
    }();
    return folder;
}

URL AppAdapter::defaultTemplateDirectoryURL() {
    // The static initializer runs once, so creation is tried once per process; a folder deleted
    // later is not made again here.
    static const URL folder =
        createdFolder(applicationSupportDirectory().appendingPathComponent("Official Templates", true),
                      "Official template directory creation failed:");
    return folder;
}

URL AppAdapter::defaultCustomTemplateDirectoryURL() {
    static const URL folder =
        createdFolder(applicationSupportDirectory().appendingPathComponent("Custom Templates", true),
                      "Custom template directory creation failed:");
    return folder;
}

AppAdapter::TemplateCollections AppAdapter::templateCollections() const {
    // The lock is held through the disk read, so callers arriving together wait and share one
    // load. The mutex is not recursive: nothing called from here may take lock_ again, which is
    // why the loaders are static and leave the cache alone. The caller gets a copy that later
    // invalidation cannot change.
    std::lock_guard lock(lock_);
    if (!cachedTemplateCollections_) {
        cachedTemplateCollections_ = TemplateCollections{
            loadTemplates(templateDirectoryURL_, AppTemplate::Source::official),
            loadTemplates(customTemplateDirectoryURL_, AppTemplate::Source::custom),
        };
    }
    return *cachedTemplateCollections_;
}

void AppAdapter::invalidateTemplateCache() {
    std::lock_guard lock(lock_);
    cachedTemplateCollections_.reset();
}

// The given lists stay in force until invalidateTemplateCache() runs; after that the folders are
// read again.
void AppAdapter::setTemplateCollections(TemplateCollections collections) {
    std::lock_guard lock(lock_);
    cachedTemplateCollections_ = std::move(collections);
}

std::vector<AppTemplate> AppAdapter::loadTemplates(const URL& folder, AppTemplate::Source source) {
    std::vector<URL> entries;
    try {
        entries = FileManager::defaultManager().contentsOfDirectory(folder);
    } catch (const Foundation::Error&) {
        return {};
    }
    // The normalized name serves only for sorting, and the URL keeps the entry's own spelling. The
    // order matters because firstMatchingTemplate() settles ties by position: if "a.yaml" and
    // "b.yaml" both match exactly, "a.yaml" wins. Byte order also puts "Z.yaml" before "a.yaml".
    std::vector<std::pair<std::string, URL>> files;
    for (const auto& entry : entries) {
        if (!TemplateFiles::isHidden(entry) && TemplateFiles::hasTemplateExtension(entry) &&
            TemplateFiles::itemType(entry) == Foundation::FileAttributes::Type::regular) {
            files.emplace_back(canonicalName(entry.lastPathComponent()), entry);
        }
    }
    // UTF-8 bytes sort as their scalar values do.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AppTemplate> templates;
    for (const auto& [name, file] : files) {
        if (auto loaded = loadTemplateFile(file, source)) {
            templates.push_back(std::move(*loaded));
        }
    }
    return templates;
}

// The file name without its extension becomes the template's name. Each failure is caught here, so
// one bad file does not keep the rest of the folder from loading.
std::optional<AppTemplate> AppAdapter::loadTemplateFile(const URL& file, AppTemplate::Source source) {
    try {
        auto bytes = Foundation::Data::contentsOf(file);
        auto loaded = AppTemplate::fromFileContents(
            bytes.view(), file.deletingPathExtension().lastPathComponent(), file.path());
        // The source and the file are known only to the loader, so they are set after parsing.
        // templateForFile() skips templates that have no fileURL.
        loaded.source = source;
        loaded.fileURL = file;
        return loaded;
    } catch (const std::exception& error) {
        CoreSupport::Logger::warning(
            "Application " + std::string(stringValue(source)) + " template parse failed:", file.path(),
            error.what());
        return std::nullopt;
    }
}

// The custom list is decided on its own before the official one is looked at, so a custom "*"
// (score 0) beats an official exact match (score 2).
std::optional<AppTemplate> AppAdapter::templateForBundleIdentifier(std::string_view bundleIdentifier) const {
    if (auto custom = findTemplate(bundleIdentifier, true)) {
        return custom;
    }
    return findTemplate(bundleIdentifier, false);
}

std::optional<AppTemplate> AppAdapter::findTemplate(std::string_view bundleIdentifier, bool custom) const {
    if (bundleIdentifier.empty()) {
        return std::nullopt;
    }
    auto collections = templateCollections();
    return firstMatchingTemplate(custom ? collections.custom : collections.official, bundleIdentifier);
}

std::optional<AppTemplate> AppAdapter::templateForFile(std::string_view path) const {
    std::string expanded(path);
    auto home = FileManager::defaultManager().homeDirectoryForCurrentUser().path();
    // With the home folder "/Users/me", "~/a.yaml" becomes "/Users/me/a.yaml", and the relative
    // "T/a.yaml" becomes "/Users/me/T/a.yaml" below.
    if (!expanded.empty() && expanded.front() == '~') {
        expanded = home + expanded.substr(1);
    }
    auto wanted = expanded.starts_with("/")
                      ? URL::fileURLWithPath(expanded, false)
                      : URL::fileURLWithPath(home, true).appendingPathComponent(expanded);
    // Both sides are standardized before comparison, so "/x/y/../a.yaml" finds the template stored
    // as "/x/a.yaml".
    wanted = wanted.standardized();
    auto collections = templateCollections();
    for (const auto* list : {&collections.custom, &collections.official}) {
        for (const auto& candidate : *list) {
            if (candidate.fileURL && candidate.fileURL->standardized().path() == wanted.path()) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::optional<AppTemplate> AppAdapter::firstMatchingTemplate(const std::vector<AppTemplate>& templates,
                                                             std::string_view bundleIdentifier) {
    const AppTemplate* best = nullptr;
    // Starting at -1, the score of a pattern that does not match, keeps best null until something
    // matches. For "com.example.app", the patterns "*", "com[.]example.*" and "com.example.app"
    // raise the score to 0, 1 and 2 in turn.
    int bestScore = -1;
    // Every pattern is scored; a later template wins only with a higher score.
    for (const auto& candidate : templates) {
        for (const auto& pattern : candidate.bundleIds) {
            int score = -1;
            // The lone star is handled first because isRegularExpressionPattern() would accept it,
            // though by itself it is not a valid expression.
            if (pattern == "*") {
                score = 0;
            } else if (pattern == bundleIdentifier) {
                score = 2;
            } else if (isRegularExpressionPattern(pattern) && matches(pattern, bundleIdentifier)) {
                score = 1;
            }
            if (score > bestScore) {
                best = &candidate;
                bestScore = score;
            }
        }
    }
    return best ? std::optional<AppTemplate>(*best) : std::nullopt;
}

// A dot alone does not make an expression, so "com.example.app" is compared literally and cannot
// match "comXexample.app".
bool AppAdapter::isRegularExpressionPattern(std::string_view pattern) {
    if (pattern.find_first_of("*+?[]{}|") != std::string_view::npos) {
        return true;
    }
    // Writing the bound as i + 1 < size() keeps an empty pattern out of the loop; size() - 1 would
    // wrap around to a huge value.
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] == '\\' && std::string_view("dDwWsS").find(pattern[i + 1]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool AppAdapter::matches(std::string_view pattern, std::string_view value) {
    try {
        NSRegularExpression expression(pattern);
        // The range is counted in UTF-16 units, as NSRegularExpression expects, not in bytes. The
        // search is not anchored: "example.*" matches "com.example.app", so a pattern that must
        // cover the whole identifier needs ^ and $.
        return expression.firstMatch(value, {}, NSRange{0, Foundation::utf16Count(value)}).has_value();
    } catch (const Foundation::Error&) {
        CoreSupport::Logger::warning("Invalid application template Bundle ID regular expression:",
                                     std::string(pattern));
        return false;
    }
}

} // namespace Workspace
