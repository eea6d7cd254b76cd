#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "Platform/Foundation/Coding/PropertyListNode.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SFSymbols {

// The one place every picker gets the catalogue from: from memory once loaded, else from its file "symbols.plist"
// when that was written in format 1 on this very system version, else by running the builder, whose one run every
// load that arrives meanwhile shares. A serialised object: its steps run one at a time on its own executor; a load
// waiting for a build leaves the executor free.
class SFSymbolsCatalogCache : public std::enable_shared_from_this<SFSymbolsCatalogCache> {
public:
    using Builder = std::function<Concurrency::Task<SFSymbols>()>;

    struct CachedSymbol {
        std::string name;
        std::vector<std::string> searchTerms;
        std::vector<std::string> categories;
        static CachedSymbol decodePropertyList(const Foundation::PropertyListNode& node);
        Foundation::PropertyListValue encodePropertyList() const;
        friend bool operator==(const CachedSymbol&, const CachedSymbol&) = default;
    };

    struct CachedCategory {
        std::string key;
        std::int64_t iconIndex = 0;
        std::vector<std::int64_t> symbolIndexes;
        static CachedCategory decodePropertyList(const Foundation::PropertyListNode& node);
        Foundation::PropertyListValue encodePropertyList() const;
        friend bool operator==(const CachedCategory&, const CachedCategory&) = default;
    };

    // The file's top level. Categories name their symbols by position in `symbols` only.
    struct CacheFile {
        std::int64_t formatVersion = 0;
        std::string osVersion;
        std::vector<CachedSymbol> symbols;
        std::vector<CachedCategory> categories;

        CacheFile() = default;
        CacheFile(std::int64_t formatVersion, std::string osVersion, const SFSymbols& catalog);
        // The catalogue, or nothing when any category names a position outside `symbols`.
        std::optional<SFSymbols> makeCatalog() const;

        static CacheFile decodePropertyList(const Foundation::PropertyListNode& node);
        Foundation::PropertyListValue encodePropertyList() const;
    };

    static constexpr std::int64_t currentFormatVersion = 1;

    static std::shared_ptr<SFSymbolsCatalogCache> make(Foundation::URL directory, std::string osVersion);
    // The process's one cache, made on first use in the default folder for the running system.
    static const std::shared_ptr<SFSymbolsCatalogCache>& shared();
    // "Catalog" inside "SFSymbols" inside the user's Application Support folder (the temporary folder when the
    // platform reports none).
    static Foundation::URL defaultDirectory();
    // "macOS-" and the running system's major, minor and patch numbers ("macOS-15.0.0").
    static std::string currentOSVersion();

    // The catalogue, or the builder's error unchanged.
    Concurrency::Task<SFSymbols> load(Builder builder);

    const Foundation::URL& directory() const { return directory_; }
    const std::string& osVersion() const { return osVersion_; }

    // The cache's own steps, on its executor.
    std::optional<SFSymbols> readCacheFile();
    void writeCacheFile(const SFSymbols& catalog);
    void createDirectoryIfNeeded();

private:
    SFSymbolsCatalogCache(Foundation::URL directory, std::string osVersion)
        : directory_(std::move(directory)), osVersion_(std::move(osVersion)) {}
    Concurrency::Task<SFSymbols> loadIsolated(Builder builder);
    Foundation::URL fileURL() const;

    Darwin::OSLog logger_{"SFSymbols", "SFSymbolsCatalogCache"};
    const Foundation::URL directory_;
    const std::string osVersion_;
    std::optional<SFSymbols> memoryValue_;
    std::optional<Concurrency::TaskHandle<SFSymbols>> loadingTask_;
    bool directoryCreated_ = false;
    Concurrency::SerialExecutor executor_{"SFSymbols.SFSymbolsCatalogCache"};
};

} // namespace SFSymbols
