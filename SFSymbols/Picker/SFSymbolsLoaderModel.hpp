#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/Catalog/SFSymbolsCatalogCache.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace SFSymbols {

// The catalogue as a view obtains it: loading, loaded, or failed. Each appearance loads once through the catalogue
// cache (which answers at once after the first load of the process); leaving the screen cancels the wait, but what
// the cache then answers is still stored. A load that succeeds clears an earlier failure; one that fails replaces
// it; the failure shows while it is set. Main actor only; `symbols` and `loadError` are observable.
class SFSymbolsLoaderModel : public std::enable_shared_from_this<SFSymbolsLoaderModel> {
public:
    enum class Phase { loading, loaded, failed };

    // The shared cache with the glyph bundle's builder, unless others are given.
    static std::shared_ptr<SFSymbolsLoaderModel> make(std::shared_ptr<SFSymbolsCatalogCache> cache = nullptr,
                                                      SFSymbolsCatalogCache::Builder builder = nullptr);

    Phase phase() const;
    const std::optional<SFSymbols>& symbols() const { return symbols_.get(); }
    const std::exception_ptr& loadError() const { return loadError_.get(); }
    // What the content is built from: the catalogue, or the empty catalogue while there is none.
    SFSymbols contentCatalog() const;

    // The failure panel: "Could not load symbols", the warning triangle, and the error's own text (not localised).
    static std::string failureTitle();
    static constexpr const char* failureSymbolName = "exclamationmark.triangle.fill";
    std::string failureDescription() const;
    // The loading panel: an invisible "tortoise" reserving a symbol's space under the spinner, and "Loading...".
    static constexpr const char* loadingSymbolName = "tortoise";
    static std::string loadingText();

    void appear();
    void disappear();
    // The load under way, for a host that must wait for it (tests).
    std::optional<Concurrency::TaskHandle<void>> loadTask() const { return loadTask_; }

private:
    SFSymbolsLoaderModel(std::shared_ptr<SFSymbolsCatalogCache> cache, SFSymbolsCatalogCache::Builder builder)
        : cache_(std::move(cache)), builder_(std::move(builder)) {}

    std::shared_ptr<SFSymbolsCatalogCache> cache_;
    SFSymbolsCatalogCache::Builder builder_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::optional<SFSymbols>> symbols_{registrar_, std::nullopt};
    Observation::Observed<std::exception_ptr> loadError_{registrar_, nullptr};
    std::optional<Concurrency::TaskHandle<void>> loadTask_;
};

} // namespace SFSymbols
