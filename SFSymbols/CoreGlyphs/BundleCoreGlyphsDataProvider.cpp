/*
 * Reads a named property list out of the glyph bundle and returns its bytes. The data method loads
 * the bundle, looks up the path and reads the file; a failed look-up or read becomes a ReadError
 * made by a named factory, while an error from loading the bundle passes through as it is.
 * CachingCoreGlyphsDataProvider catches such errors and turns to its saved copy.
 */
#include "SFSymbols/CoreGlyphs/CoreGlyphsBundleLoader.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsDataProvider.hpp"
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"

#include "Platform/Foundation/Values/URL.hpp"

namespace SFSymbols {

BundleCoreGlyphsDataProvider::ReadError::ReadError(Case errorCase, std::string description, std::string name,
                                                   std::exception_ptr readError)
    : Foundation::Error(std::move(description)), case_(errorCase), name_(std::move(name)),
      readError_(std::move(readError)) {}

BundleCoreGlyphsDataProvider::ReadError BundleCoreGlyphsDataProvider::ReadError::plistNotFound(std::string name) {
    // Built before name is moved away on the next line.
    auto description = "The property list '" + name + "' was not found in the bundle.";
    return ReadError(Case::plistNotFound, std::move(description), std::move(name), nullptr);
}

BundleCoreGlyphsDataProvider::ReadError
BundleCoreGlyphsDataProvider::ReadError::failedReadingData(std::exception_ptr readError) {
    // The text is made first, because the pointer is moved into the error afterwards.
    auto description = "Failed reading plist data: " + describeError(readError);
    return ReadError(Case::failedReadingData, std::move(description), {}, std::move(readError));
}

Concurrency::Task<Foundation::Data> BundleCoreGlyphsDataProvider::data(std::string name) {
    auto bundle = co_await CoreGlyphsBundleLoader::load(10);
    // The resource look-up keeps the name inside the bundle's resources.
    auto path = bundle.pathForResource(name, "plist");
    if (!path) {
        throw ReadError::plistNotFound(std::move(name));
    }
    // Only the read is wrapped, so a missing list keeps its own error case.
    try {
        co_return Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath(*path));
    } catch (...) {
        throw ReadError::failedReadingData(std::current_exception());
    }
}

} // namespace SFSymbols
