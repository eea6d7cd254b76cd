#pragma once

#include "SFSymbols/CoreGlyphs/CacheStorage.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsDataProvider.hpp"

#include <exception>
#include <memory>

namespace SFSymbols {

// Reads through another provider and keeps a copy of every list it read; when the other provider fails, the copy
// stands in. Every successful read rewrites the copy in the background, and the bytes return without waiting for it.
class CachingCoreGlyphsDataProvider final : public CoreGlyphsDataProvider {
public:
    class ReadError : public Foundation::Error {
    public:
        enum class Case { cacheUnavailable };

        static ReadError cacheUnavailable(std::exception_ptr underlyingError);

        Case errorCase() const noexcept { return Case::cacheUnavailable; }
        const std::exception_ptr& underlyingError() const noexcept { return underlyingError_; }

    private:
        ReadError(std::string description, std::exception_ptr underlyingError)
            : Foundation::Error(std::move(description)), underlyingError_(std::move(underlyingError)) {}
        std::exception_ptr underlyingError_;
    };

    CachingCoreGlyphsDataProvider(std::shared_ptr<CoreGlyphsDataProvider> dataProvider,
                                  std::shared_ptr<CacheStorage> cacheStorage)
        : dataProvider_(std::move(dataProvider)), cacheStorage_(std::move(cacheStorage)) {}

    // A new caching provider over the system's glyph bundle and a new storage in the default folder.
    static std::shared_ptr<CoreGlyphsDataProvider> makeDefault();

    const std::shared_ptr<CoreGlyphsDataProvider>& dataProvider() const { return dataProvider_; }
    const std::shared_ptr<CacheStorage>& cacheStorage() const { return cacheStorage_; }

    // Fails only with `ReadError::cacheUnavailable`.
    Concurrency::Task<Foundation::Data> data(std::string name) override;

private:
    const std::shared_ptr<CoreGlyphsDataProvider> dataProvider_;
    const std::shared_ptr<CacheStorage> cacheStorage_;
};

} // namespace SFSymbols
