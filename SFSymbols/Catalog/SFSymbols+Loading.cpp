#include "SFSymbols/Catalog/SFSymbols.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "SFSymbols/Catalog/SFSymbolsCatalogCache.hpp"
#include "SFSymbols/CoreGlyphs/CachingCoreGlyphsDataProvider.hpp"
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"
#include "SFSymbols/Models/NameAvailabilityPlist.hpp"
#include "SFSymbols/Models/SymbolCategoriesPlist.hpp"
#include "SFSymbols/Models/SymbolSearchPlist.hpp"

#include <functional>
#include <set>
#include <unordered_map>

namespace SFSymbols {
namespace {

// Reads running side by side. When one fails, the others are cancelled and awaited before the failure goes on.
class ReadsInFlight {
public:
    template <class Model>
    Concurrency::TaskHandle<Model> start(const CoreGlyphsPlistReader& reader, std::string name) {
        auto handle = Concurrency::spawn(Concurrency::GlobalExecutor::shared(),
                                         Concurrency::SpawnOptions{.inheritCancellation = true},
                                         [reader, name]() -> Concurrency::Task<Model> {
                                             auto reading = reader.read<Model>(name);
                                             co_return co_await std::move(reading);
                                         });
        cancels_.push_back([handle] { handle.cancel(); });
        waits_.push_back([handle]() -> Concurrency::Task<void> {
            try {
                co_await handle.value();
            } catch (...) {
                // The first failure is the one that counts.
            }
        });
        return handle;
    }

    Concurrency::Task<void> cancelAndWait() {
        for (auto& cancel : cancels_) {
            cancel();
        }
        for (auto& wait : waits_) {
            co_await wait();
        }
    }

private:
    std::vector<std::function<void()>> cancels_;
    std::vector<std::function<Concurrency::Task<void>()>> waits_;
};

} // namespace

const Darwin::OSLog& SFSymbols::logger() {
    static const Darwin::OSLog log(Foundation::Bundle::main().bundleIdentifier().value_or("SFSymbols"), "SFSymbols");
    return log;
}

Concurrency::Task<SFSymbols> SFSymbols::loadFromCoreGlyphs() {
    // Arguments are made before the await: none is a temporary that lives across the suspension.
    CoreGlyphsPlistReader reader{CachingCoreGlyphsDataProvider::makeDefault()};
    auto building = load(std::move(reader));
    co_return co_await std::move(building);
}

Concurrency::Task<SFSymbols> SFSymbols::load() {
    SFSymbolsCatalogCache::Builder builder = [] { return loadFromCoreGlyphs(); };
    auto loading = SFSymbolsCatalogCache::shared()->load(std::move(builder));
    co_return co_await std::move(loading);
}

Concurrency::Task<SFSymbols> SFSymbols::load(CoreGlyphsPlistReader reader) {
    ReadsInFlight reads;
    std::exception_ptr failure;
    try {
        auto categoriesRead = reads.start<CategoriesPlist>(reader, "categories");
        auto orderRead = reads.start<SymbolOrderPlist>(reader, "symbol_order");
        auto categories = co_await categoriesRead.value();
        auto order = co_await orderRead.value();

        auto available = co_await loadAvailableSymbols(reader);
        std::map<std::string, SFSymbol, std::less<>> byName;
        for (const auto& symbol : available) {
            byName.emplace(symbol.name, symbol);
        }
        auto symbols = orderedSymbols(available, order);
        auto made = makeCategories(categories, symbols, byName);
        co_return SFSymbols{std::move(symbols), std::move(made)};
    } catch (...) {
        failure = std::current_exception();
    }
    co_await reads.cancelAndWait();
    logger().error("Could not load SF Symbols: " + describeError(failure));
    std::rethrow_exception(failure);
}

Concurrency::Task<std::vector<SFSymbol>> SFSymbols::loadAvailableSymbols(const CoreGlyphsPlistReader& reader) {
    ReadsInFlight reads;
    std::exception_ptr failure;
    try {
        auto availabilityRead = reads.start<NameAvailabilityPlist>(reader, "name_availability");
        auto searchRead = reads.start<SymbolSearchPlist>(reader, "symbol_search");
        auto categoriesRead = reads.start<SymbolCategoriesPlist>(reader, "symbol_categories");
        auto availability = co_await availabilityRead.value();
        auto search = co_await searchRead.value();
        auto categories = co_await categoriesRead.value();

        std::vector<SFSymbol> available;
        for (const auto& entry : availability.availableSymbols()) {
            std::vector<std::string> searchTerms;
            std::vector<std::string> categoryKeys;
            if (auto terms = search.symbols.find(entry.name); terms != search.symbols.end()) {
                searchTerms = terms->second;
            }
            if (auto keys = categories.symbols.find(entry.name); keys != categories.symbols.end()) {
                categoryKeys = keys->second;
            }
            available.push_back(makeSymbol(entry.name, std::move(searchTerms), std::move(categoryKeys)));
        }
        co_return available;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await reads.cancelAndWait();
    std::rethrow_exception(failure);
}

SFSymbol SFSymbols::makeSymbol(std::string name, std::vector<std::string> searchTerms,
                               std::vector<std::string> categories) {
    auto text = std::make_shared<const SFSymbolSearchText>(makeSearchText(name, searchTerms));
    auto id = name;
    return SFSymbol{std::move(id), std::move(name), std::move(searchTerms), std::move(categories), std::move(text)};
}

std::vector<SFSymbol> SFSymbols::orderedSymbols(const std::vector<SFSymbol>& available, const SymbolOrderPlist& order) {
    std::unordered_map<std::string_view, const SFSymbol*> byName;
    for (const auto& symbol : available) {
        byName.emplace(symbol.name, &symbol);
    }
    std::vector<SFSymbol> ordered;
    ordered.reserve(available.size());
    std::set<std::string_view> placed;
    for (const auto& name : order.names) {
        auto found = byName.find(name);
        // A name listed twice is placed once: identities stay unique within the catalogue.
        if (found != byName.end() && placed.insert(found->second->name).second) {
            ordered.push_back(*found->second);
        }
    }
    for (const auto& symbol : available) {
        if (placed.count(symbol.name) == 0) {
            ordered.push_back(symbol);
        }
    }
    return ordered;
}

std::vector<SFSymbolCategory> SFSymbols::makeCategories(const CategoriesPlist& categories,
                                                        const std::vector<SFSymbol>& symbols,
                                                        const std::map<std::string, SFSymbol, std::less<>>& symbolsByName) {
    std::unordered_map<std::string, std::vector<SFSymbol>> members;
    for (const auto& category : categories.categories) {
        members.emplace(category.key, std::vector<SFSymbol>{});
    }
    for (const auto& symbol : symbols) {
        for (const auto& key : symbol.categories) {
            members[key].push_back(symbol);
        }
    }
    std::vector<SFSymbolCategory> made;
    for (const auto& category : categories.categories) {
        auto icon = symbolsByName.find(category.icon);
        const auto& list = members[category.key];
        if (icon == symbolsByName.end() || list.empty()) {
            continue;
        }
        made.push_back(SFSymbolCategory{category.key, category.key, icon->second, list});
    }
    return made;
}

} // namespace SFSymbols
