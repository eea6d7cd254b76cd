#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <exception>
#include <memory>
#include <string>

namespace SFSymbols {

// The copies of the glyph bundle's lists, one file "<name>.plist" each in one folder. A serialised object: its
// operations run one at a time on its own executor, whoever calls them.
class CacheStorage : public std::enable_shared_from_this<CacheStorage> {
public:
    static std::shared_ptr<CacheStorage> make(Foundation::URL directory);

    // "CoreGlyphs" inside "SFSymbols" inside the user's Application Support folder (the temporary folder when the
    // platform reports none).
    static Foundation::URL defaultDirectory();

    const Foundation::URL& directory() const { return directory_; }
    Concurrency::Executor& executor() { return executor_; }

    // Creates the folder once (again after a failure), then replaces the copy atomically. Fails with the file
    // system's error.
    Concurrency::Task<void> write(Foundation::Data bytes, std::string name);
    // The copy's bytes, or `CachingCoreGlyphsDataProvider::ReadError::cacheUnavailable` carrying `bundleError`,
    // after an error line that names the file, the bundle's error and the copy's.
    Concurrency::Task<Foundation::Data> read(std::string name, std::exception_ptr bundleError);

    // The same, on the executor already.
    void writeIsolated(const Foundation::Data& bytes, const std::string& name);
    Foundation::Data readIsolated(const std::string& name, const std::exception_ptr& bundleError);

private:
    explicit CacheStorage(Foundation::URL directory) : directory_(std::move(directory)) {}
    Foundation::URL copyURL(const std::string& name) const;

    Darwin::OSLog logger_{"SFSymbols", "CacheStorage"};
    const Foundation::URL directory_;
    bool directoryCreated_ = false;
    Concurrency::SerialExecutor executor_{"SFSymbols.CacheStorage"};
};

} // namespace SFSymbols
