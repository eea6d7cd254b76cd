/*
 * Finds which wallpaper the system's store sets for a display and Space. The store's index is
 * parsed into a property list dictionary and kept for a short time behind a mutex; a copy of it is
 * then walked down to one setting, one choice and one picture file. The choice's provider decides
 * how the file is found, and separately encoded options may fix the appearance. Lookups return
 * pointers into the dictionary they search, so that dictionary must outlive them. Any unexpected
 * shape along the way ends in an empty result.
 */
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Foundation/Files/SystemFiles.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Workspace {

using Foundation::PropertyListValue;
using PropertyListDictionary = PropertyListValue::Dictionary;

// The match is exact and case-sensitive, so "Dark" gives nothing, and readOptionAppearance then
// rejects the whole setting.
std::optional<WallpaperInfo::Appearance> WallpaperInfo::appearanceFromRawValue(const std::string& text) {
    if (text == "automatic") {
        return Appearance::automatic;
    }
    if (text == "light") {
        return Appearance::light;
    }
    if (text == "dark") {
        return Appearance::dark;
    }
    return std::nullopt;
}

bool WallpaperInfo::effectiveDark() const {
    switch (appearance) {
    case Appearance::dark:
        return true;
    case Appearance::light:
        return false;
    // Automatic leaves the decision to the flag the caller passed in.
    case Appearance::automatic:
        break;
    }
    return isDark;
}

namespace WorkspaceWallpaper {

namespace {

// Provider identifiers, compared in full by resolve. Any other text leaves the picture URL empty
// and so gives no wallpaper.
constexpr std::string_view extensionProvider = "com.apple.NeptuneOneExtension";
constexpr std::string_view imageProvider = "com.apple.wallpaper.choice.image";
constexpr std::string_view dynamicProvider = "com.apple.wallpaper.choice.dynamic";
constexpr std::string_view aerialsProvider = "com.apple.wallpaper.choice.aerials";

// The lock guards the entry. It is taken by current and resetIndexCache, not by loadIndex itself.
struct WallpaperIndexCache {
    std::mutex lock;
    struct Entry {
        PropertyListDictionary store;
        // The entry is served strictly before this instant; at the instant itself the file is read
        // again.
        Concurrency::Instant expiresAt;
    };
    std::optional<Entry> entry;
};

WallpaperIndexCache& wallpaperIndexCache() {
    // Built on first use; the language makes that first initialization thread-safe, so the mutex
    // inside can be reached from any thread.
    static WallpaperIndexCache cache;
    return cache;
}

// Null stands for both a missing key and a value of another type. The pointer refers into the
// given dictionary and lives no longer than it.
const PropertyListDictionary* dictionaryValue(const PropertyListDictionary& dictionary, const std::string& key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.getIf<PropertyListDictionary>();
}

const std::string* textValue(const PropertyListDictionary& dictionary, const std::string& key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.getIf<std::string>();
}

// A dictionary whose every value is a dictionary; one stray value spoils the whole collection.
const PropertyListDictionary* dictionaryOfDictionaries(const PropertyListDictionary& dictionary,
                                                       const std::string& key) {
    const auto* value = dictionaryValue(dictionary, key);
    if (!value || !std::all_of(value->begin(), value->end(),
                               [](const auto& entry) { return entry.second.template holds<PropertyListDictionary>(); })) {
        return nullptr;
    }
    return value;
}

// Returns copies, unlike the pointer lookups above. An empty array gives an empty vector, while a
// missing key, another type or one element that is not a dictionary gives nothing.
std::optional<std::vector<PropertyListDictionary>> arrayOfDictionaries(const PropertyListDictionary& dictionary,
                                                                       const std::string& key) {
    auto found = dictionary.find(key);
    const auto* array = found == dictionary.end() ? nullptr : found->second.getIf<PropertyListValue::Array>();
    if (!array) {
        return std::nullopt;
    }
    std::vector<PropertyListDictionary> dictionaries;
    for (const auto& element : *array) {
        const auto* entry = element.getIf<PropertyListDictionary>();
        if (!entry) {
            return std::nullopt;
        }
        dictionaries.push_back(*entry);
    }
    return dictionaries;
}

// Parses bytes that hold a whole property list, both for the index file and for the lists nested
// in it as data. A parser exception becomes an empty result.
std::optional<PropertyListDictionary> embeddedDictionary(const Foundation::Data& data) {
    try {
        auto value = Foundation::PropertyListDecoder::parse(data);
        if (const auto* dictionary = value.getIf<PropertyListDictionary>()) {
            return *dictionary;
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<PropertyListDictionary> embeddedDictionary(const PropertyListDictionary& dictionary,
                                                         const std::string& key) {
    auto found = dictionary.find(key);
    const auto* data = found == dictionary.end() ? nullptr : found->second.getIf<Foundation::Data>();
    return data ? embeddedDictionary(*data) : std::nullopt;
}

// Goes from the widest setting to the narrower ones: the one for all Spaces and displays, then
// this display within the Space, then the Space itself, then this display outside any Space. The
// first hit is final, even if resolve later finds no usable "Desktop" in it. The result points
// into the index.
const PropertyListDictionary* chosenSetting(const PropertyListDictionary& index, const std::string& displayIdentifier,
                                            const std::optional<std::string>& spaceID) {
    if (const auto* all = dictionaryValue(index, "AllSpacesAndDisplays")) {
        return all;
    }
    const PropertyListDictionary* space = nullptr;
    if (const auto* spaces = dictionaryOfDictionaries(index, "Spaces")) {
        auto found = spaces->find(spaceID.value_or(""));
        if (found != spaces->end()) {
            space = found->second.getIf<PropertyListDictionary>();
        }
    }
    if (space) {
        if (const auto* displays = dictionaryOfDictionaries(*space, "Displays")) {
            if (auto found = displays->find(displayIdentifier); found != displays->end()) {
                return found->second.getIf<PropertyListDictionary>();
            }
        }
        // A Space without its own "Desktop" has no picture to offer, so the search goes on to the
        // display's general setting.
        if (space->contains("Desktop")) {
            return space;
        }
    }
    if (const auto* displays = dictionaryOfDictionaries(index, "Displays")) {
        if (auto found = displays->find(displayIdentifier); found != displays->end()) {
            return found->second.getIf<PropertyListDictionary>();
        }
    }
    return nullptr;
}

// The first entry of "Files" wins. The "url" dictionary in the embedded configuration is consulted
// when "Files" is missing, malformed or empty. Either way the address is read from the entry's
// "relative" text.
std::optional<Foundation::URL> fileEntryURL(const PropertyListDictionary& choice) {
    std::optional<PropertyListDictionary> configuration = embeddedDictionary(choice, "Configuration");
    const PropertyListDictionary* entry = nullptr;
    auto files = arrayOfDictionaries(choice, "Files");
    if (files && !files->empty()) {
        entry = &files->front();
    } else if (configuration) {
        entry = dictionaryValue(*configuration, "url");
    }
    if (!entry) {
        return std::nullopt;
    }
    const auto* relative = textValue(*entry, "relative");
    return relative ? Foundation::URL::string(*relative) : std::nullopt;
}

std::optional<Foundation::URL> aerialURL(const PropertyListDictionary& choice, const Foundation::URL& storeDirectory) {
    auto configuration = embeddedDictionary(choice, "Configuration");
    const auto* assetID = configuration ? textValue(*configuration, "assetID") : nullptr;
    // The identifier becomes a file name below, so text that does not parse as a UUID is refused.
    if (!assetID || !Foundation::UUID::fromString(*assetID)) {
        return std::nullopt;
    }
    // Gives aerials/thumbnails/<assetID>.png under the store folder. thumbnailSource recognizes
    // aerials by these two folder names, so both places must change together.
    return storeDirectory.appendingPathComponent("aerials", true)
        .appendingPathComponent("thumbnails", true)
        .appendingPathComponent(*assetID + ".png");
}

// What the store's option values say of the appearance: nothing to change, a choice, or a value that spoils the
// whole setting.
enum class OptionAppearanceReading { unchanged, chosen, unusable };

// Follows values, then aerialVariant or appearance, then picker, _0 and id. Absent options or a
// missing id leave the appearance alone, but data that cannot be parsed, or an id outside the
// three known words, is unusable. The output argument is written just before chosen is returned
// and is untouched otherwise.
OptionAppearanceReading readOptionAppearance(const PropertyListDictionary& content, WallpaperInfo::Appearance& chosen) {
    auto found = content.find("EncodedOptionValues");
    const auto* data = found == content.end() ? nullptr : found->second.getIf<Foundation::Data>();
    if (!data) {
        return OptionAppearanceReading::unchanged;
    }
    auto options = embeddedDictionary(*data);
    const auto* values = options ? dictionaryValue(*options, "values") : nullptr;
    if (!values) {
        return OptionAppearanceReading::unusable;
    }
    const auto* variant = dictionaryValue(*values, "aerialVariant");
    // The general appearance is read when there is no aerialVariant dictionary; one that is there
    // but lacks an id does not fall back to it.
    if (!variant) {
        variant = dictionaryValue(*values, "appearance");
    }
    const auto* picker = variant ? dictionaryValue(*variant, "picker") : nullptr;
    const auto* first = picker ? dictionaryValue(*picker, "_0") : nullptr;
    const auto* id = first ? textValue(*first, "id") : nullptr;
    if (!id) {
        return OptionAppearanceReading::unchanged;
    }
    auto appearance = WallpaperInfo::appearanceFromRawValue(*id);
    if (!appearance) {
        return OptionAppearanceReading::unusable;
    }
    chosen = *appearance;
    return OptionAppearanceReading::chosen;
}

// The scheme is tested first, so the file manager is not asked about a URL that is no file.
bool existingFileURL(const Foundation::URL& url) {
    return url.isFileURL() && Foundation::FileManager::defaultManager().fileExists(url);
}

// A zero size, as in a default WallpaperInfo, fails here; an infinite one passes and later means
// full size.
bool hasPositiveSides(CGSize size) { return size.width > 0 && size.height > 0; }

} // namespace

Foundation::URL storeDirectory() {
    return Foundation::FileManager::defaultManager()
        .homeDirectoryForCurrentUser()
        .appendingPathComponent("Library", true)
        .appendingPathComponent("Application Support", true)
        .appendingPathComponent("com.apple.wallpaper", true);
}

Foundation::URL defaultDesktopURL() {
    return Foundation::systemFileURL("/System/Library/CoreServices/DefaultDesktop.heic");
}

Foundation::URL extensionResourcesURL() {
    return Foundation::systemFileURL("/System/Library/ExtensionKit/Extensions/NeptuneOneWallpaper.appex/Contents/Resources",
                                     true);
}

std::optional<WallpaperInfo> current(const std::string& displayIdentifier, const std::optional<std::string>& spaceID,
                                     CGSize targetPixelSize, bool isDark, bool isPortrait) {
    auto directory = storeDirectory();
    // The lock covers just the index load. It yields a copy, so resolve can check files on disk
    // without holding up other threads, and its pointers refer to this local copy.
    std::optional<PropertyListDictionary> index;
    {
        std::lock_guard lock(wallpaperIndexCache().lock);
        index = loadIndex(directory);
    }
    if (!index) {
        return std::nullopt;
    }
    return resolve(*index, displayIdentifier, spaceID, directory, targetPixelSize, isDark, isPortrait);
}

// Takes no lock, so a caller that shares the cache between threads must hold it, as current does.
// There is one entry whatever the folder: to read another folder before the entry expires, call
// resetIndexCache first.
std::optional<PropertyListDictionary> loadIndex(const Foundation::URL& storeDirectory) {
    auto& cache = wallpaperIndexCache();
    if (cache.entry && Concurrency::ContinuousClock::now() < cache.entry->expiresAt) {
        return cache.entry->store;
    }
    auto indexURL = storeDirectory.appendingPathComponent("Store", true).appendingPathComponent("Index.plist");
    auto bytes = Foundation::FileManager::defaultManager().contents(indexURL);
    auto index = bytes ? embeddedDictionary(*bytes) : std::nullopt;
    if (!index) {
        // Dropping the stale entry makes the next call try the file again at once instead of
        // waiting out a lifetime.
        cache.entry.reset();
        return std::nullopt;
    }
    // The clock is read again after parsing, so the lifetime counts from the finished read: done
    // at second 100, the entry serves until second 130.
    cache.entry = WallpaperIndexCache::Entry{
        *index, Concurrency::ContinuousClock::now() + Concurrency::seconds(indexLifetimeSeconds)};
    return index;
}

void resetIndexCache() {
    auto& cache = wallpaperIndexCache();
    // The mutex is not recursive, so this must not be called by code that already holds it.
    std::lock_guard lock(cache.lock);
    cache.entry.reset();
}

// Narrows the setting down through Desktop, Content and Choices. Each step passes null on when the
// one before found nothing, so a single test after the chain covers them all.
std::optional<WallpaperInfo> resolve(const PropertyListDictionary& index, const std::string& displayIdentifier,
                                     const std::optional<std::string>& spaceID, const Foundation::URL& storeDirectory,
                                     CGSize targetPixelSize, bool isDark, bool isPortrait) {
    const auto* setting = chosenSetting(index, displayIdentifier, spaceID);
    const auto* desktop = setting ? dictionaryValue(*setting, "Desktop") : nullptr;
    const auto* content = desktop ? dictionaryValue(*desktop, "Content") : nullptr;
    auto choices = content ? arrayOfDictionaries(*content, "Choices") : std::nullopt;
    // Exactly one choice is accepted; with none or several there is no single picture to show.
    if (!choices || choices->size() != 1) {
        return std::nullopt;
    }
    const auto& choice = choices->front();
    const auto* provider = textValue(choice, "Provider");
    if (!provider) {
        return std::nullopt;
    }
    std::optional<Foundation::URL> url;
    if (*provider == extensionProvider) {
        // The light picture stands for the pair here, and its existence is checked below;
        // thumbnailSource swaps in the dark one when needed.
        url = extensionResourcesURL().appendingPathComponent("TahoeLight.heic");
    } else if (*provider == imageProvider || *provider == dynamicProvider) {
        url = fileEntryURL(choice);
    } else if (*provider == aerialsProvider) {
        url = aerialURL(choice, storeDirectory);
    }
    // The file must exist now, so a picture deleted after the store recorded it gives no
    // wallpaper.
    if (!url || !existingFileURL(*url) || !hasPositiveSides(targetPixelSize)) {
        return std::nullopt;
    }
    // Starts as automatic, so that unchanged options leave the decision to isDark; the call below
    // writes a stored choice straight into the field.
    WallpaperInfo info{*url, targetPixelSize, isDark, isPortrait, WallpaperInfo::Appearance::automatic};
    switch (readOptionAppearance(*content, info.appearance)) {
    case OptionAppearanceReading::unusable:
        return std::nullopt;
    case OptionAppearanceReading::unchanged:
    case OptionAppearanceReading::chosen:
        break;
    }
    return info;
}

} // namespace WorkspaceWallpaper

} // namespace Workspace
