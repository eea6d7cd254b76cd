#pragma once

#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Simulator {

// The bundles the system itself carries, found by identifier: the glyph bundle ("com.apple.CoreGlyphs") with the
// symbol lists and glyphs that the build generates. Tests make it absent, present only from the n-th lookup on,
// or lacking or garbling one of its files; every lookup is counted.
class SystemBundles {
public:
    static constexpr const char* glyphBundleIdentifier = "com.apple.CoreGlyphs";

    // `root` is the machine's startup disk, where a changed copy of a bundle is kept.
    explicit SystemBundles(Foundation::URL root);

    // The platform's side: one lookup of the bundle with `identifier`; its folder, or nothing.
    std::optional<Foundation::URL> locate(std::string_view identifier);
    std::size_t lookupCount(std::string_view identifier) const;

    // Control. Present, absent, or absent for the first `lookup` - 1 lookups and present from then on.
    void setGlyphBundlePresent(bool present);
    void setGlyphBundlePresentFromLookup(std::size_t lookup);
    // One resource of the bundle ("symbol_order.plist") missing, or holding other bytes.
    void removeGlyphBundleResource(const std::string& fileName);
    void replaceGlyphBundleResource(const std::string& fileName, Foundation::Data bytes);
    // The bundle as the build made it, present.
    void restoreGlyphBundle();

private:
    Foundation::URL glyphBundleFolderLocked();

    mutable std::mutex mutex_;
    Foundation::URL root_;
    std::map<std::string, std::size_t, std::less<>> lookups_;
    bool glyphBundlePresent_ = true;
    std::size_t glyphBundlePresentFrom_ = 1;
    std::set<std::string> removed_;
    std::map<std::string, Foundation::Data> replaced_;
    // A changed copy is made again after each change, on the next lookup.
    std::optional<Foundation::URL> changedCopy_;
    std::size_t copies_ = 0;
};

} // namespace Simulator
