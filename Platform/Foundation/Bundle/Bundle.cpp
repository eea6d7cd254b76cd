/*
 * Reads a bundle folder once into a shared state and answers lookups from it. `atURL` checks the
 * folder, loads the info dictionary and settles where resources and the executable are; `main` and
 * `withIdentifier` choose a folder and go through it. Resource and localisation queries still look
 * at the disk on each call, while string tables are loaded on first use and kept under a lock.
 * Problems with files turn into empty results or fallbacks, not errors for the caller.
 */
#include "Platform/Foundation/Bundle/Bundle.hpp"

#include "Platform/Foundation/Bundle/BundleConfiguration.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Files/ConfinedURL.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace Foundation {

// Shared by all copies of a `Bundle`, which hold it as const. `atURL` fills the fields before
// handing it over; after that only the table cache changes, and it has its own lock.
struct Bundle::State {
    URL url;
    PropertyListValue::Dictionary info;
    std::optional<URL> resources;
    std::optional<URL> executable;

    mutable std::mutex tablesMutex;
    // Loaded string tables by "<localisation>/<table>"; a table that is missing or unreadable is an empty
    // object.
    mutable std::map<std::string, nlohmann::json> tables;

    explicit State(URL bundleURL) : url(std::move(bundleURL)) {}

    // The returned reference stays valid after the lock is released: `std::map` doesn't move its
    // nodes when it grows, and entries are never replaced or erased.
    const nlohmann::json& table(const std::string& localization, std::string_view name) const {
        std::string key = localization + "/" + std::string(name);
        std::lock_guard lock(tablesMutex);
        auto found = tables.find(key);
        if (found != tables.end()) {
            return found->second;
        }
        nlohmann::json entries = nlohmann::json::object();
        if (resources) {
            if (auto file = confinedURL(*resources, localization + ".lproj/" + std::string(name) + ".json")) {
                try {
                    auto parsed = JSONDecoder::parse(readWholeFile(file->path()).view());
                    // A file whose top level is an array or plain value counts as an empty table,
                    // so callers can look up keys without checking the shape.
                    if (parsed.is_object()) {
                        entries = std::move(parsed);
                    }
                } catch (const Error&) {
                    // A missing table means every key stands for itself.
                }
            }
        }
        // Empty results are cached too, so a missing file is tried once per state, and one added
        // later isn't seen through this state.
        return tables.emplace(std::move(key), std::move(entries)).first->second;
    }
};

namespace {

// Gives nothing both for a missing key and for a value that isn't text.
std::optional<std::string> infoText(const PropertyListValue::Dictionary& info, const char* key) {
    auto found = info.find(key);
    if (found == info.end()) {
        return std::nullopt;
    }
    if (const auto* text = found->second.getIf<std::string>()) {
        return *text;
    }
    return std::nullopt;
}

// "pt-BR" and "pt_BR" both give "pt". Without a separator the search returns `npos` and the whole
// code comes back.
std::string languagePart(const std::string& code) {
    return code.substr(0, code.find_first_of("-_"));
}

} // namespace

const Bundle& Bundle::main() {
    // The bundle the running program sits in ("<bundle>/Contents/MacOS/<program>"), as on the platform; a program
    // outside any bundle (the built program, the tests) has the one the build makes.
    static const Bundle bundle = [] {
        auto folder = URL::fileURLWithPath(BundleConfiguration::bundleFolder, true);
        std::error_code failure;
        // The `error_code` overload reports a failed read without throwing, which leaves the
        // build's folder in place.
        auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
        if (!failure && executable.parent_path().filename() == "MacOS" &&
            executable.parent_path().parent_path().filename() == "Contents") {
            // Three steps up from the program: "/Apps/X.app/Contents/MacOS/X" gives "/Apps/X.app".
            folder = URL::fileURLWithPath(executable.parent_path().parent_path().parent_path().string(), true);
        }
        auto found = atURL(folder);
        // When the folder doesn't exist, the main bundle still does, with an empty info dictionary
        // and no resources, so callers of `main` never have to handle its absence.
        return found ? *found : Bundle(std::make_shared<State>(folder));
    }();
    return bundle;
}

std::optional<Bundle> Bundle::atURL(const URL& url) {
    auto& files = FileManager::defaultManager();
    if (!url.isFileURL() || !files.isDirectory(url)) {
        return std::nullopt;
    }
    auto state = std::make_shared<State>(URL::fileURLWithPath(url.path(), true));
    auto contents = state->url.appendingPathComponent("Contents", true);
    // The info dictionary of "Contents/Info.plist" (either stored form), else of "Contents/Info.json", where the
    // simulated Mac's own bundles keep theirs. A bundle without a readable one still has a folder and resources.
    std::optional<PropertyListValue> info;
    try {
        // Info.json is tried only when Info.plist yields no contents. A plist that is there but
        // fails to parse ends the attempt, and the dictionary stays empty.
        if (auto plist = files.contents(contents.appendingPathComponent("Info.plist", false))) {
            info = PropertyListDecoder::parse(*plist);
        } else if (auto json = files.contents(contents.appendingPathComponent("Info.json", false))) {
            info = PropertyListValue::fromPlainJSON(JSONDecoder::parse(json->view()));
        }
    } catch (const Error&) {
    }
    // A file whose top level isn't a dictionary is treated like a missing one.
    if (const auto* dictionary = info ? info->getIf<PropertyListValue::Dictionary>() : nullptr) {
        state->info = *dictionary;
    }
    auto resources = contents.appendingPathComponent("Resources", true);
    state->resources = files.isDirectory(resources) ? resources : state->url;
    if (auto executable = infoText(state->info, "CFBundleExecutable")) {
        state->executable = confinedURL(contents, "MacOS/" + *executable);
    }
    return Bundle(std::move(state));
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    return infoText(state_->info, "CFBundleIdentifier");
}

URL Bundle::bundleURL() const {
    return state_->url;
}

std::string Bundle::bundlePath() const {
    return state_->url.path();
}

std::optional<URL> Bundle::resourceURL() const {
    return state_->resources;
}

std::optional<URL> Bundle::executableURL() const {
    return state_->executable;
}

const PropertyListValue::Dictionary& Bundle::infoDictionary() const {
    return state_->info;
}

std::optional<PropertyListValue> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    auto found = state_->info.find(std::string(key));
    if (found == state_->info.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Builds a path relative to the resources, then checks it: "icon", "png" and "images" give
// "images/icon.png". With an empty extension no dot is added, so "icon.png" can be passed as the
// name.
std::optional<URL> Bundle::url(std::string_view name, std::string_view extension,
                               std::string_view subdirectory) const {
    if (!state_->resources) {
        return std::nullopt;
    }
    std::string relative(subdirectory);
    if (!relative.empty()) {
        relative.push_back('/');
    }
    relative.append(name);
    if (!extension.empty()) {
        relative.push_back('.');
        relative.append(extension);
    }
    auto candidate = confinedURL(*state_->resources, relative);
    if (!candidate || !FileManager::defaultManager().fileExists(*candidate)) {
        return std::nullopt;
    }
    // The URL is rebuilt from what is on disk, so a resource that is a folder is marked as a
    // directory.
    bool directory = FileManager::defaultManager().isDirectory(*candidate);
    return URL::fileURLWithPath(candidate->path(), directory);
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> codes;
    if (!state_->resources) {
        return codes;
    }
    try {
        for (const auto& entry : FileManager::defaultManager().contentsOfDirectory(*state_->resources)) {
            if (entry.pathExtension() == "lproj" && entry.hasDirectoryPath()) {
                codes.push_back(entry.deletingPathExtension().lastPathComponent());
            }
        }
    } catch (const Error&) {
    }
    // Sorting makes the result independent of directory order, which matters because
    // `preferredLocalizations` takes the first match.
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::optional<std::string> Bundle::developmentLocalization() const {
    return infoText(state_->info, "CFBundleDevelopmentRegion");
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    std::vector<std::string> available;
    for (auto& code : localizations()) {
        // "Base" is left out because it names no language, so it can't be chosen as one.
        if (code != "Base") {
            available.push_back(code);
        }
    }
    // The list is never empty past this point, so the overload below always returns one code.
    if (available.empty()) {
        available.push_back(developmentLocalization().value_or("en"));
    }
    return preferredLocalizations(available, std::nullopt);
}

// Returns at most one code. Preferences are tried in order, each first exactly and then by
// language part, so a loose match for an earlier one beats an exact match for a later one: with
// "en" and "fr" available, the preferences "fr-CA", "en" give "fr".
std::vector<std::string>
Bundle::preferredLocalizations(const std::vector<std::string>& available,
                               const std::optional<std::vector<std::string>>& preferences) {
    if (available.empty()) {
        return {};
    }
    std::vector<std::string> wanted;
    if (preferences) {
        wanted = *preferences;
    } else if (auto languages = UserDefaults::standard().arrayForKey("AppleLanguages")) {
        for (const auto& language : *languages) {
            if (const auto* text = language.getIf<std::string>()) {
                wanted.push_back(*text);
            }
        }
    }
    // Reached also when the caller passes an empty list of preferences or the stored setting holds
    // no text.
    if (wanted.empty()) {
        wanted.emplace_back("en");
    }
    for (const auto& preference : wanted) {
        if (std::find(available.begin(), available.end(), preference) != available.end()) {
            return {preference};
        }
        for (const auto& code : available) {
            if (languagePart(code) == languagePart(preference)) {
                return {code};
            }
        }
    }
    return {available.front()};
}

std::optional<nlohmann::json> Bundle::localizedEntry(std::string_view key, std::string_view table) const {
    // The order is fixed and doesn't consult the preferred languages; "Base" is read only for a
    // key that "en" lacks.
    for (const char* localization : {"en", "Base"}) {
        const auto& entries = state_->table(localization, table);
        auto found = entries.find(std::string(key));
        if (found != entries.end()) {
            return *found;
        }
    }
    return std::nullopt;
}

std::string Bundle::localizedString(std::string_view key, std::optional<std::string_view> value,
                                    std::string_view table) const {
    if (auto entry = localizedEntry(key, table)) {
        if (entry->is_string()) {
            return entry->get<std::string>();
        }
        // An entry that is neither text nor an object with a text "other" is treated as missing,
        // so the fallback below applies.
        if (entry->is_object() && entry->contains("other") && (*entry)["other"].is_string()) {
            return (*entry)["other"].get<std::string>();
        }
    }
    return std::string(value.value_or(key));
}

namespace {

std::mutex& locatorMutex() {
    static std::mutex mutex;
    return mutex;
}

// A function-local static is built on first use, so a locator can be installed even during static
// initialisation. Callers must hold `locatorMutex` while they touch it.
Bundle::SystemBundleLocator& systemBundleLocator() {
    static Bundle::SystemBundleLocator locator;
    return locator;
}

} // namespace

std::optional<Bundle> Bundle::withIdentifier(std::string_view identifier) {
    // A main bundle without an identifier compares unequal to any requested one, so the search
    // goes on to the locator.
    if (main().bundleIdentifier() == identifier) {
        return main();
    }
    SystemBundleLocator locator;
    {
        std::lock_guard lock(locatorMutex());
        // The locator is copied under the lock and called after its release, so it may itself call
        // `withIdentifier` or `setSystemBundleLocator` without deadlocking.
        locator = systemBundleLocator();
    }
    if (!locator) {
        return std::nullopt;
    }
    auto folder = locator(identifier);
    if (!folder) {
        return std::nullopt;
    }
    auto bundle = atURL(*folder);
    // The folder's own info dictionary has the last word: if it carries a different identifier or
    // none, the result is nothing.
    if (!bundle || bundle->bundleIdentifier() != identifier) {
        return std::nullopt;
    }
    return bundle;
}

// Replaces the earlier locator; an empty function removes it. A lookup that has already taken its
// copy finishes with the old one.
void Bundle::setSystemBundleLocator(SystemBundleLocator locator) {
    std::lock_guard lock(locatorMutex());
    systemBundleLocator() = std::move(locator);
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
    auto found = url(name, type);
    if (!found) {
        return std::nullopt;
    }
    return found->path();
}

} // namespace Foundation
