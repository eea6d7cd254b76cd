/*
 * Saves and returns copies of property lists in one folder. The write and read methods hop onto
 * the serial executor and there call writeIsolated and readIsolated, which do the file work; a
 * caller already on that executor, such as the background write of CachingCoreGlyphsDataProvider,
 * calls them directly. directoryCreated_ has no lock and relies on this.
 */
#include "SFSymbols/CoreGlyphs/CacheStorage.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/ConfinedURL.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "SFSymbols/CoreGlyphs/CachingCoreGlyphsDataProvider.hpp"
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"
#include "SFSymbols/CoreGlyphs/SymbolsFolder.hpp"

namespace SFSymbols {

std::shared_ptr<CacheStorage> CacheStorage::make(Foundation::URL directory) {
    return std::shared_ptr<CacheStorage>(new CacheStorage(std::move(directory)));
}

Foundation::URL CacheStorage::defaultDirectory() {
    return symbolsFolder().appendingPathComponent("CoreGlyphs", true);
}

Foundation::URL CacheStorage::copyURL(const std::string& name) const {
    auto url = Foundation::confinedURL(directory_, name + ".plist");
    if (!url) {
        // A name that confinedURL gives no URL for is refused before its file is read or written:
        // writeIsolated passes this error on, while readIsolated logs it and reports
        // cacheUnavailable.
        throw Foundation::CocoaError(Foundation::CocoaError::Code::fileWriteInvalidFileName, name + ".plist");
    }
    return *url;
}

Concurrency::Task<void> CacheStorage::write(Foundation::Data bytes, std::string name) {
    auto self = shared_from_this();
    // The lambda takes its values as parameters, not captures: a coroutine copies parameters into
    // its own frame, while captures stay in the lambda object.
    auto writing = [](std::shared_ptr<CacheStorage> storage, Foundation::Data bytes,
                      std::string name) -> Concurrency::Task<void> {
        storage->writeIsolated(bytes, name);
        co_return;
    };
    auto written = Concurrency::runOn(self->executor_, writing(self, std::move(bytes), std::move(name)));
    co_await std::move(written);
}

Concurrency::Task<Foundation::Data> CacheStorage::read(std::string name, std::exception_ptr bundleError) {
    auto self = shared_from_this();
    auto reading = [](std::shared_ptr<CacheStorage> storage, std::string name,
                      std::exception_ptr bundleError) -> Concurrency::Task<Foundation::Data> {
        co_return storage->readIsolated(name, bundleError);
    };
    auto read = Concurrency::runOn(self->executor_, reading(self, std::move(name), std::move(bundleError)));
    co_return co_await std::move(read);
}

void CacheStorage::writeIsolated(const Foundation::Data& bytes, const std::string& name) {
    if (!directoryCreated_) {
        Foundation::FileManager::defaultManager().createDirectory(directory_, true);
        // Reached only when the folder call did not throw, so a failed attempt is repeated by the
        // next write.
        directoryCreated_ = true;
    }
    bytes.write(copyURL(name), Foundation::Data::WritingOptions{.atomic = true});
}

Foundation::Data CacheStorage::readIsolated(const std::string& name, const std::exception_ptr& bundleError) {
    try {
        return Foundation::Data::contentsOf(copyURL(name));
    } catch (...) {
        logger_.error("Failed reading '" + name + "'. Bundle error: " + describeError(bundleError) +
                      ". Cache error: " + describeError(std::current_exception()));
    }
    // Carries the bundle's error, the first cause; the copy's own error appears only in the log
    // line above.
    throw CachingCoreGlyphsDataProvider::ReadError::cacheUnavailable(bundleError);
}

} // namespace SFSymbols
