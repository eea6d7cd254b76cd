/*
 * Loads the symbol catalogue through a cache and publishes either the catalogue or the error.
 * appear() spawns a main-actor task that awaits the cache and then writes to the model if it still
 * exists. phase() is worked out from the two published values and not stored, so it cannot
 * disagree with them. The model must come from make(), since appear() calls weak_from_this().
 */
#include "SFSymbols/Picker/SFSymbolsLoaderModel.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"

namespace SFSymbols {

std::shared_ptr<SFSymbolsLoaderModel> SFSymbolsLoaderModel::make(std::shared_ptr<SFSymbolsCatalogCache> cache,
                                                                 SFSymbolsCatalogCache::Builder builder) {
    if (!cache) {
        cache = SFSymbolsCatalogCache::shared();
    }
    if (!builder) {
        builder = [] { return SFSymbols::loadFromCoreGlyphs(); };
    }
    return std::shared_ptr<SFSymbolsLoaderModel>(new SFSymbolsLoaderModel(std::move(cache), std::move(builder)));
}

SFSymbolsLoaderModel::Phase SFSymbolsLoaderModel::phase() const {
    // The error is asked first, so a failed reload reports failed even though an earlier catalogue
    // is still held.
    if (loadError()) {
        return Phase::failed;
    }
    return symbols() ? Phase::loaded : Phase::loading;
}

SFSymbols SFSymbolsLoaderModel::contentCatalog() const {
    return symbols().value_or(SFSymbols{});
}

std::string SFSymbolsLoaderModel::failureTitle() {
    return Foundation::Bundle::main().localizedString("Could not load symbols");
}

std::string SFSymbolsLoaderModel::failureDescription() const {
    return describeError(loadError());
}

std::string SFSymbolsLoaderModel::loadingText() {
    return Foundation::Bundle::main().localizedString("Loading...");
}

void SFSymbolsLoaderModel::appear() {
    if (loadTask_) {
        loadTask_->cancel();
    }
    std::weak_ptr<SFSymbolsLoaderModel> weak = weak_from_this();
    // The cache and builder are captured by value and the model weakly, so the load can finish
    // without the model and does not keep it alive.
    loadTask_ = Concurrency::spawn(Concurrency::MainActor::shared(),
                                   [weak, cache = cache_, builder = builder_]() -> Concurrency::Task<void> {
                                       std::optional<SFSymbols> loaded;
                                       std::exception_ptr failure;
                                       // Covers both the call and the wait. The exception is
                                       // stored because co_await is not allowed inside a catch
                                       // handler, and the hop below is needed on both paths.
                                       try {
                                           auto loading = cache->load(builder);
                                           loaded = co_await std::move(loading);
                                       } catch (...) {
                                           failure = std::current_exception();
                                       }
                                       co_await Concurrency::MainActor::hop();
                                       // Locked after the last suspension, so no strong reference
                                       // is held while waiting.
                                       auto self = weak.lock();
                                       if (!self) {
                                           co_return;
                                       }
                                       if (loaded) {
                                           // The catalogue is set before the old error is cleared,
                                           // so phase() goes from failed straight to loaded
                                           // without passing through loading.
                                           self->symbols_.set(std::move(loaded));
                                           if (self->loadError()) {
                                               self->loadError_.set(nullptr);
                                           }
                                       } else {
                                           // Leaves symbols_ as it was, so contentCatalog() still
                                           // returns an earlier catalogue.
                                           self->loadError_.set(failure);
                                       }
                                   });
}

void SFSymbolsLoaderModel::disappear() {
    // The handle is kept after cancelling, so loadTask() can still be waited for.
    if (loadTask_) {
        loadTask_->cancel();
    }
}

} // namespace SFSymbols
