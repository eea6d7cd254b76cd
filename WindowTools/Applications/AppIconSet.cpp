/*
 * Renders an application's icon at two sizes and shares the result, so repeated requests for a
 * path can skip the image work. Lookups by path go through one program-wide cache, while the
 * generic set is kept outside it and is not subject to eviction. Callers hold shared pointers, so
 * a set they use outlives its removal from the cache.
 */
#include "WindowTools/Applications/AppIconSet.hpp"

#include "CoreSupport/Images/NSImage+Resized.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/Objects/NSCache.hpp"

namespace WindowTools {
namespace {

constexpr std::size_t iconCacheLimit = 50;

std::shared_ptr<const AppIconSet> makeSet(std::string path, const std::shared_ptr<NSImage>& image) {
    auto set = std::make_shared<AppIconSet>();
    set->path = std::move(path);
    set->icon128 = CoreSupport::resized(image, NSSize{128, 128}, 2);
    set->icon32 = CoreSupport::resized(image, NSSize{32, 32}, 2);
    return set;
}

NSCache<std::string, const AppIconSet>& iconCache() {
    // Allocated once and not deleted, so the cache stays usable while other statics are destroyed
    // at exit.
    static auto* cache = new NSCache<std::string, const AppIconSet>();
    return *cache;
}

} // namespace

std::shared_ptr<const AppIconSet> AppIconSet::forPath(const std::string& path) {
    auto& cache = iconCache();
    cache.setCountLimit(iconCacheLimit);
    if (auto cached = cache.objectForKey(path)) {
        return cached;
    }
    auto set = makeSet(path, NSWorkspace::sharedWorkspace().iconForFile(path));
    cache.setObject(set, path);
    return set;
}

std::shared_ptr<const AppIconSet> AppIconSet::generic() {
    static const auto set = [] {
        auto image = NSImage::imageNamed(NSImageNameApplicationIcon);
        // A zero-size image replaces a failed lookup, so makeSet is not handed a null image.
        return makeSet(NSImageNameApplicationIcon, image ? image : NSImage::initWithSize(NSSize{0, 0}));
    }();
    return set;
}

} // namespace WindowTools
