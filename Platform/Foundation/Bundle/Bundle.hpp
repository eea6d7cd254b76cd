#pragma once

#include "Platform/Foundation/Values/PropertyListValue.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// An application or resource bundle: a folder with an info dictionary and resources.
//
// The main bundle is the one the running program sits in ("<bundle>/Contents/MacOS/<program>"), else the build's
// "Deskloom.app". A bundle's info dictionary is read from its "Contents/Info.plist" (else "Contents/Info.json");
// its resources are in "Contents/Resources" when that exists, else in the folder itself, and its executable is
// "Contents/MacOS/<the info's CFBundleExecutable>". Localisations are the "<code>.lproj" folders among the
// resources.
class Bundle {
public:
    static const Bundle& main();
    // `Bundle(url:)`: nothing when the folder does not exist.
    static std::optional<Bundle> atURL(const URL& url);

    std::optional<std::string> bundleIdentifier() const;
    URL bundleURL() const;
    std::string bundlePath() const;
    std::optional<URL> resourceURL() const;
    std::optional<URL> executableURL() const;

    const PropertyListValue::Dictionary& infoDictionary() const;
    std::optional<PropertyListValue> objectForInfoDictionaryKey(std::string_view key) const;

    // A resource by name and extension (the extension may be empty or part of the name), in `subdirectory`
    // of the resources when given.
    std::optional<URL> url(std::string_view name, std::string_view extension,
                           std::string_view subdirectory = {}) const;

    std::vector<std::string> localizations() const;
    std::optional<std::string> developmentLocalization() const;
    // The localisations of this bundle in the order of the user's preferred languages (the process's
    // "AppleLanguages", else English).
    std::vector<std::string> preferredLocalizations() const;
    // The best of `available` for `preferences` (the process's preferred languages when none are given): the
    // first preference found exactly or by its language part; else the first available.
    static std::vector<std::string>
    preferredLocalizations(const std::vector<std::string>& available,
                           const std::optional<std::vector<std::string>>& preferences);

    // The text for `key` in a string table of this bundle (English only: "en.lproj/<table>.json", then
    // "Base.lproj"); `value` when given and the key is missing, else the key itself. A plural entry gives its
    // "other" form here; `localizedFormat` chooses among the forms.
    std::string localizedString(std::string_view key, std::optional<std::string_view> value = std::nullopt,
                                std::string_view table = "Localizable") const;
    // The raw table entry (text or plural object), for the format helpers.
    std::optional<nlohmann::json> localizedEntry(std::string_view key, std::string_view table) const;

    // `Bundle(identifier:)`: the main bundle when it carries the identifier, else the system's bundle of that
    // identifier, or nothing. The system's bundles are the simulated Mac's: it installs the locator that finds
    // their folders; without one there are none.
    static std::optional<Bundle> withIdentifier(std::string_view identifier);
    using SystemBundleLocator = std::function<std::optional<URL>(std::string_view identifier)>;
    static void setSystemBundleLocator(SystemBundleLocator locator);
    // `path(forResource:ofType:)`: the path of a resource by name and type, or nothing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

private:
    struct State;
    explicit Bundle(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

} // namespace Foundation
