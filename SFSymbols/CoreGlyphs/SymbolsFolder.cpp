/*
 * Builds the folder's location afresh on each call and keeps no state.
 */
#include "SFSymbols/CoreGlyphs/SymbolsFolder.hpp"

#include "Platform/Foundation/Files/FileManager.hpp"

namespace SFSymbols {

Foundation::URL symbolsFolder() {
    auto& files = Foundation::FileManager::defaultManager();
    auto roots = files.urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                            Foundation::SearchPathDomainMask::userDomainMask);
    // The emptiness check must come first, since front() on an empty list is undefined.
    auto root = roots.empty() ? files.temporaryDirectory() : roots.front();
    // The flag marks the component as a directory.
    return root.appendingPathComponent("SFSymbols", true);
}

} // namespace SFSymbols
