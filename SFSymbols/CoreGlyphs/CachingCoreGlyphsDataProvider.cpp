#include "SFSymbols/CoreGlyphs/CachingCoreGlyphsDataProvider.hpp"

#include "SFSymbols/CoreGlyphs/DescribeError.hpp"

namespace SFSymbols {

CachingCoreGlyphsDataProvider::ReadError
CachingCoreGlyphsDataProvider::ReadError::cacheUnavailable(std::exception_ptr underlyingError) {
    auto description = "Failed loading from bundle and cache is unavailable. Original error: " +
                       describeError(underlyingError);
    return ReadError(std::move(description), std::move(underlyingError));
}

std::shared_ptr<CoreGlyphsDataProvider> CachingCoreGlyphsDataProvider::makeDefault() {
    return std::make_shared<CachingCoreGlyphsDataProvider>(std::make_shared<BundleCoreGlyphsDataProvider>(),
                                                           CacheStorage::make(CacheStorage::defaultDirectory()));
}

Concurrency::Task<Foundation::Data> CachingCoreGlyphsDataProvider::data(std::string name) {
    std::exception_ptr bundleError;
    try {
        auto reading = dataProvider_->data(name);
        auto bytes = co_await std::move(reading);
        // Unawaited: the write runs on the storage's executor, in the order it was asked, to its end even when the
        // caller is cancelled or gone; a failed write leaves no trace.
        Concurrency::spawn(cacheStorage_->executor(), [storage = cacheStorage_, bytes, name]() -> Concurrency::Task<void> {
            try {
                storage->writeIsolated(bytes, name);
            } catch (...) {
            }
            co_return;
        });
        co_return bytes;
    } catch (...) {
        bundleError = std::current_exception();
    }
    auto fallback = cacheStorage_->read(std::move(name), std::move(bundleError));
    co_return co_await std::move(fallback);
}

} // namespace SFSymbols
