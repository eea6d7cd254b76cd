/*
 * Keeps one symbol catalogue in memory and in a property list on disk, so that the builder runs
 * only when neither can supply it. A call to load moves onto the cache's serial executor, where
 * loadIsolated tries memoryValue_, then the file, then a build already running, and starts a build
 * last. CacheFile stores the categories' symbols as positions in one symbol list, and makeCatalog
 * checks those positions and turns them back. memoryValue_, loadingTask_ and directoryCreated_
 * have no lock, so code that touches them must run on that executor.
 */
#include "SFSymbols/Catalog/SFSymbolsCatalogCache.hpp"

#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"
#include "SFSymbols/CoreGlyphs/SymbolsFolder.hpp"

#include <unordered_map>

namespace SFSymbols {
namespace {

using Foundation::PropertyListCoding;
using Foundation::PropertyListValue;

} // namespace

// MARK: - The file's records

SFSymbolsCatalogCache::CachedSymbol SFSymbolsCatalogCache::CachedSymbol::decodePropertyList(
    const Foundation::PropertyListNode& node) {
    return CachedSymbol{node.decode<std::string>("name"), node.decode<std::vector<std::string>>("searchTerms"),
                        node.decode<std::vector<std::string>>("categories")};
}

PropertyListValue SFSymbolsCatalogCache::CachedSymbol::encodePropertyList() const {
    return PropertyListValue::Dictionary{
        {"name", name},
        {"searchTerms", PropertyListCoding<std::vector<std::string>>::encode(searchTerms)},
        {"categories", PropertyListCoding<std::vector<std::string>>::encode(categories)},
    };
}

SFSymbolsCatalogCache::CachedCategory SFSymbolsCatalogCache::CachedCategory::decodePropertyList(
    const Foundation::PropertyListNode& node) {
    return CachedCategory{node.decode<std::string>("key"), node.decode<std::int64_t>("iconIndex"),
                          node.decode<std::vector<std::int64_t>>("symbolIndexes")};
}

PropertyListValue SFSymbolsCatalogCache::CachedCategory::encodePropertyList() const {
    return PropertyListValue::Dictionary{
        {"key", key},
        {"iconIndex", iconIndex},
        {"symbolIndexes", PropertyListCoding<std::vector<std::int64_t>>::encode(symbolIndexes)},
    };
}

SFSymbolsCatalogCache::CacheFile::CacheFile(std::int64_t formatVersion, std::string osVersion, const SFSymbols& catalog)
    : formatVersion(formatVersion), osVersion(std::move(osVersion)) {
    // Maps a name to its position in the file's list. For catalogue names a, b, a the list keeps
    // three entries and the map ends as a = 2, b = 1, so a category with icon a and symbols a, b
    // is stored as icon 2 and positions 2, 1.
    std::unordered_map<std::string, std::int64_t> positions;
    for (const auto& symbol : catalog.symbols) {
        // A name that occurs twice is found at its later position.
        positions[symbol.name] = static_cast<std::int64_t>(symbols.size());
        symbols.push_back(CachedSymbol{symbol.name, symbol.searchTerms, symbol.categories});
    }
    for (const auto& category : catalog.categories) {
        auto icon = positions.find(category.icon.name);
        if (icon == positions.end()) {
            continue;
        }
        CachedCategory cached{category.key, icon->second, {}};
        bool complete = true;
        for (const auto& symbol : category.symbols) {
            auto position = positions.find(symbol.name);
            if (position == positions.end()) {
                // One missing symbol drops the whole category instead of saving it with a gap; the
                // loop runs on, but its result is then discarded.
                complete = false;
                continue;
            }
            cached.symbolIndexes.push_back(position->second);
        }
        if (complete) {
            categories.push_back(std::move(cached));
        }
    }
}

std::optional<SFSymbols> SFSymbolsCatalogCache::CacheFile::makeCatalog() const {
    SFSymbols catalog;
    catalog.symbols.reserve(symbols.size());
    for (const auto& symbol : symbols) {
        // The file keeps only name, search terms and categories, so makeSymbol derives the search
        // text again for each entry.
        catalog.symbols.push_back(SFSymbols::makeSymbol(symbol.name, symbol.searchTerms, symbol.categories));
    }
    auto count = static_cast<std::int64_t>(catalog.symbols.size());
    // With three symbols, positions 0 to 2 pass, while -1 or 3 makes the whole result empty. The
    // check must come before the casts below, which would turn a negative position into a huge
    // index.
    auto inside = [count](std::int64_t position) { return position >= 0 && position < count; };
    for (const auto& category : categories) {
        if (!inside(category.iconIndex) ||
            !std::all_of(category.symbolIndexes.begin(), category.symbolIndexes.end(), inside)) {
            return std::nullopt;
        }
        SFSymbolCategory made{category.key, category.key, catalog.symbols[static_cast<std::size_t>(category.iconIndex)], {}};
        for (auto position : category.symbolIndexes) {
            made.symbols.push_back(catalog.symbols[static_cast<std::size_t>(position)]);
        }
        catalog.categories.push_back(std::move(made));
    }
    return catalog;
}

SFSymbolsCatalogCache::CacheFile SFSymbolsCatalogCache::CacheFile::decodePropertyList(
    const Foundation::PropertyListNode& node) {
    CacheFile file;
    file.formatVersion = node.decode<std::int64_t>("formatVersion");
    file.osVersion = node.decode<std::string>("osVersion");
    file.symbols = node.decode<std::vector<CachedSymbol>>("symbols");
    file.categories = node.decode<std::vector<CachedCategory>>("categories");
    return file;
}

// A change in what these entries mean needs a new currentFormatVersion, because a file that still
// decodes is told apart only by that number and the system version.
PropertyListValue SFSymbolsCatalogCache::CacheFile::encodePropertyList() const {
    return PropertyListValue::Dictionary{
        {"formatVersion", formatVersion},
        {"osVersion", osVersion},
        {"symbols", PropertyListCoding<std::vector<CachedSymbol>>::encode(symbols)},
        {"categories", PropertyListCoding<std::vector<CachedCategory>>::encode(categories)},
    };
}

// MARK: - The cache

std::shared_ptr<SFSymbolsCatalogCache> SFSymbolsCatalogCache::make(Foundation::URL directory, std::string osVersion) {
    return std::shared_ptr<SFSymbolsCatalogCache>(new SFSymbolsCatalogCache(std::move(directory), std::move(osVersion)));
}

const std::shared_ptr<SFSymbolsCatalogCache>& SFSymbolsCatalogCache::shared() {
    static const std::shared_ptr<SFSymbolsCatalogCache> cache = make(defaultDirectory(), currentOSVersion());
    return cache;
}

Foundation::URL SFSymbolsCatalogCache::defaultDirectory() {
    return symbolsFolder().appendingPathComponent("Catalog", true);
}

std::string SFSymbolsCatalogCache::currentOSVersion() {
    auto version = Foundation::ProcessInfo::processInfo().operatingSystemVersion();
    // The patch number counts too: after a step from 15.0.0 to 15.0.1 the strings differ and
    // readCacheFile turns the old file down.
    return "macOS-" + std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
           std::to_string(version.patchVersion);
}

Foundation::URL SFSymbolsCatalogCache::fileURL() const {
    return directory_.appendingPathComponent("symbols.plist", false);
}

Concurrency::Task<SFSymbols> SFSymbolsCatalogCache::load(Builder builder) {
    // Holding self in this coroutine keeps the cache and its executor alive until the load has
    // finished, even if the caller drops its pointer.
    auto self = shared_from_this();
    auto loading = Concurrency::runOn(self->executor_, self->loadIsolated(std::move(builder)));
    co_return co_await std::move(loading);
}

Concurrency::Task<SFSymbols> SFSymbolsCatalogCache::loadIsolated(Builder builder) {
    if (memoryValue_) {
        co_return *memoryValue_;
    }
    if (auto fromFile = readCacheFile()) {
        memoryValue_ = fromFile;
        co_return std::move(*fromFile);
    }
    if (loadingTask_) {
        // Joins the build in flight; the load that started it keeps the result.
        auto joined = *loadingTask_;
        // The handle was copied because the load that started the build clears loadingTask_ while
        // this one may still be suspended here.
        co_return co_await joined.value();
    }
    // The builder runs on the global executor, so its work does not occupy the cache's serial one.
    auto build = Concurrency::spawn(Concurrency::GlobalExecutor::shared(),
                                    [builder = std::move(builder)]() -> Concurrency::Task<SFSymbols> {
                                        co_return co_await builder();
                                    });
    // Must be set before the await: the executor is free during it, and a load arriving then has
    // to find this build instead of starting a second.
    loadingTask_ = build;
    std::optional<SFSymbols> built;
    std::exception_ptr failure;
    try {
        built = co_await build.value();
    } catch (...) {
        // Held back so that loadingTask_ is cleared on failure too; otherwise later loads would
        // join the failed build and get its error again instead of trying anew.
        failure = std::current_exception();
    }
    loadingTask_.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Memory is filled before the file is written, and writeCacheFile swallows its errors, so a
    // full disk costs only the saved copy.
    memoryValue_ = built;
    writeCacheFile(*built);
    co_return std::move(*built);
}

std::optional<SFSymbols> SFSymbolsCatalogCache::readCacheFile() {
    CacheFile file;
    // Anything thrown while reading or decoding, a missing file included, counts as no cache and
    // leads loadIsolated on towards a build.
    try {
        file = Foundation::PropertyListDecoder().decode<CacheFile>(Foundation::Data::contentsOf(fileURL()));
    } catch (...) {
        logger_.debug("Could not read symbols catalog cache: " + describeError(std::current_exception()));
        return std::nullopt;
    }
    if (file.formatVersion != currentFormatVersion || file.osVersion != osVersion_) {
        return std::nullopt;
    }
    return file.makeCatalog();
}

void SFSymbolsCatalogCache::createDirectoryIfNeeded() {
    if (directoryCreated_) {
        return;
    }
    Foundation::FileManager::defaultManager().createDirectory(directory_, true);
    // Set only after the folder call returned, so a throw leaves it false and the next write tries
    // again.
    directoryCreated_ = true;
}

void SFSymbolsCatalogCache::writeCacheFile(const SFSymbols& catalog) {
    try {
        createDirectoryIfNeeded();
        Foundation::PropertyListEncoder encoder;
        encoder.outputFormat = Foundation::PropertyListFormat::binary;
        encoder.encode(CacheFile(currentFormatVersion, osVersion_, catalog))
            .write(fileURL(), Foundation::Data::WritingOptions{.atomic = true});
    } catch (...) {
        logger_.debug("Could not write symbols catalog cache: " + describeError(std::current_exception()));
    }
}

} // namespace SFSymbols
