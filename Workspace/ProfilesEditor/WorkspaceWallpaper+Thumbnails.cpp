/*
 * Turns a resolved wallpaper into a shared thumbnail image. The request first becomes a source
 * file and a text key, then the key is looked up in a process-wide map of weak references, and a
 * miss decodes the file and stores the result. The appearance acts twice: it can pick another file
 * on disk, and inside a file with several images it picks the index to decode. The map has no
 * lock, so calls that touch it must stay on one thread. Failures come back as empty values or null
 * and are not remembered, so a later call tries again.
 */
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"

#include "Utils/Images/CGImageSource+Downsampling.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/ImageIO/CGImageSource+Metadata.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace Workspace::WorkspaceWallpaper {

namespace {

using WallpaperPlistDictionary = Foundation::PropertyListValue::Dictionary;

// Infinity passes, which decodeImage relies on for full-size requests; NaN fails because its
// comparisons are false.
bool hasPositiveTargetSides(CGSize size) { return size.width > 0 && size.height > 0; }

// The desktop tags of a dynamic picture: a property list of image indices.
std::optional<WallpaperPlistDictionary> dynamicPictureIndices(const Foundation::Data& data) {
    // Whatever the parser throws on malformed bytes ends as an empty result, the same as a list
    // whose root is not a dictionary.
    try {
        auto value = Foundation::PropertyListDecoder::parse(data);
        if (const auto* dictionary = value.getIf<WallpaperPlistDictionary>()) {
            return *dictionary;
        }
    } catch (...) {
    }
    return std::nullopt;
}

// The shortest text that reads back to the same double, always with a fractional part ("0.0", "312.0").
std::string wallpaperKeyNumber(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Any of these characters means the text already has a fraction or exponent, or is inf or nan.
    // So 312 prints as "312" and becomes "312.0", while 0.5 and 1e+22 stay as they are.
    if (text.find_first_of(".einfa") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// Makes folder paths comparable whether or not they end in a slash: "/a/b/" becomes "/a/b". The
// size test keeps the root "/" from turning into an empty string.
std::string stripPathSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The manifest's assets for the aerial thumbnail's subcategory in the wanted appearance, the display's
// orientation first; nothing when the manifest cannot be read or the subcategory only has other appearances.
std::optional<Foundation::URL> aerialThumbnailSource(const Foundation::URL& url, const Foundation::URL& thumbnails,
                                                     bool dark, bool isPortrait) {
    // The manifest sits beside the thumbnails folder, so ".../aerials/thumbnails" leads to
    // ".../aerials/manifest/entries.json".
    auto manifestURL = thumbnails.deletingLastPathComponent()
                           .appendingPathComponent("manifest", true)
                           .appendingPathComponent("entries.json");
    auto bytes = Foundation::FileManager::defaultManager().contents(manifestURL);
    if (!bytes) {
        return std::nullopt;
    }
    // With exceptions switched off, bad JSON yields a discarded value, which the is_object test
    // below rejects.
    auto manifest = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!manifest.is_object() || !manifest.contains("assets") || !manifest["assets"].is_array()) {
        return std::nullopt;
    }
    const auto& assets = manifest["assets"];
    // One asset that is not an object rejects the whole manifest; the lambdas below call find on
    // each asset and count on this.
    if (!std::all_of(assets.begin(), assets.end(), [](const nlohmann::json& asset) { return asset.is_object(); })) {
        return std::nullopt;
    }
    // The thumbnail's file name without its extension is the identifier searched for in the
    // assets' subcategories.
    auto baseName = url.deletingPathExtension().lastPathComponent();
    auto inSubcategory = [&](const nlohmann::json& asset) {
        auto found = asset.find("subcategories");
        if (found == asset.end() || !found->is_array()) {
            return false;
        }
        bool allTexts = std::all_of(found->begin(), found->end(), [](const nlohmann::json& item) { return item.is_string(); });
        return allTexts && std::find(found->begin(), found->end(), baseName) != found->end();
    };
    // A single value in "variant" that is not text makes the whole variant unreadable, so such an
    // asset has no appearance and cannot match.
    auto variantText = [](const nlohmann::json& asset, const char* key) -> std::optional<std::string> {
        auto variant = asset.find("variant");
        if (variant == asset.end() || !variant->is_object() ||
            !std::all_of(variant->begin(), variant->end(), [](const nlohmann::json& item) { return item.is_string(); })) {
            return std::nullopt;
        }
        auto value = variant->find(key);
        return value == variant->end() ? std::nullopt : std::optional(value->get<std::string>());
    };
    std::vector<nlohmann::json> matches;
    for (const auto& asset : assets) {
        if (inSubcategory(asset) && variantText(asset, "appearance") == std::optional<std::string>(dark ? "dark" : "light")) {
            matches.push_back(asset);
        }
    }
    // Two cases end here. If some asset lists the identifier, the subcategory exists but not in
    // this appearance, and there is no result. If none does, the identifier is not a listed
    // subcategory and the given thumbnail is used as it stands.
    if (matches.empty()) {
        if (std::any_of(assets.begin(), assets.end(), inSubcategory)) {
            return std::nullopt;
        }
        return url;
    }
    std::string wanted = isPortrait ? "portrait" : "landscape";
    // An asset goes first only if it has the wanted orientation and the other lacks it. Ties
    // compare false both ways, as a strict ordering needs, and the stable sort leaves them in
    // manifest order.
    std::stable_sort(matches.begin(), matches.end(), [&](const nlohmann::json& a, const nlohmann::json& b) {
        auto other = variantText(b, "orientation");
        return variantText(a, "orientation") == wanted && (!other || *other != wanted);
    });
    for (const auto& asset : matches) {
        auto id = asset.find("id");
        // The identifier becomes a file name below, so it must parse as a UUID first; an asset
        // that fails is passed over for the next one.
        if (id == asset.end() || !id->is_string() || !Foundation::UUID::fromString(id->get<std::string>())) {
            continue;
        }
        auto candidate = thumbnails.appendingPathComponent(id->get<std::string>() + ".png");
        if (Foundation::FileManager::defaultManager().fileExists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Weak references let an image go once its last user drops it; the map itself keeps nothing alive.
std::unordered_map<std::string, std::weak_ptr<NSImage>>& wallpaperThumbnailCache() {
    static std::unordered_map<std::string, std::weak_ptr<NSImage>> cache;
    return cache;
}

} // namespace

std::optional<std::pair<Foundation::URL, std::string>> thumbnailSource(const WallpaperInfo& info) {
    if (!info.url.isFileURL() || !hasPositiveTargetSides(info.targetPixelSize)) {
        return std::nullopt;
    }
    bool dark = info.effectiveDark();
    auto parent = info.url.deletingLastPathComponent();
    std::optional<Foundation::URL> source;
    // For the extension the stored URL merely marks the folder: resolve puts the light picture
    // there, and the file for the effective appearance is picked here.
    if (stripPathSlash(parent.path()) == stripPathSlash(extensionResourcesURL().path())) {
        source = parent.appendingPathComponent(dark ? "TahoeDark.heic" : "TahoeLight.heic");
    } else if (parent.lastPathComponent() == "thumbnails" &&
               parent.deletingLastPathComponent().lastPathComponent() == "aerials") {
        source = aerialThumbnailSource(info.url, parent, dark, info.isPortrait);
        if (!source) {
            return std::nullopt;
        }
    } else {
        source = info.url;
    }
    // A file whose attributes cannot be read still gets a key, with 0 as its time.
    double modified = 0;
    try {
        modified = Foundation::FileManager::defaultManager().attributesOfItem(*source).modificationDate.timeIntervalSince1970();
    } catch (...) {
        modified = 0;
    }
    auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    // Everything that can change the pixels goes into the key, in the form
    // path|1700.5|312.0|200.0|true|false. The modification time gives a rewritten file a new key,
    // and the effective appearance is used, so an automatic dark request and an explicit dark one
    // share an image.
    std::string key = Foundation::URL::fileURLWithPath(source->path()).standardized().absoluteString() + "|" +
                      wallpaperKeyNumber(modified) + "|" + wallpaperKeyNumber(info.targetPixelSize.width) + "|" +
                      wallpaperKeyNumber(info.targetPixelSize.height) + "|" + flag(dark) + "|" + flag(info.isPortrait);
    return std::pair(*source, std::move(key));
}

std::shared_ptr<NSImage> thumbnail(const WallpaperInfo& info) {
    auto source = thumbnailSource(info);
    if (!source) {
        return nullptr;
    }
    auto& cache = wallpaperThumbnailCache();
    // Entries of released images are dropped on each call that gets this far, which keeps the map
    // from growing with dead keys.
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    if (auto found = cache.find(source->second); found != cache.end()) {
        // Locking takes a strong reference, so the image cannot vanish between the check and the
        // return.
        if (auto image = found->second.lock()) {
            return image;
        }
    }
    auto decoded = decodeImage(source->first, info.effectiveDark(), info);
    if (!decoded) {
        return nullptr;
    }
    // The size is the decoded pixel count, one point to a pixel, whatever the screen's scale.
    auto image = NSImage::initWithCGImage(
        decoded, NSSize{static_cast<CGFloat>(CGImageGetWidth(decoded)), static_cast<CGFloat>(CGImageGetHeight(decoded))});
    if (image) {
        cache[source->second] = image;
    }
    return image;
}

// Picks the image index first, then decides between decoding in full and downsampling. A null
// result covers an unreadable source as well as unusable dynamic tags.
CGImageRef decodeImage(const Foundation::URL& url, bool dark, const WallpaperInfo& info) {
    auto source = CGImageSourceCreateWithURL(url, std::make_shared<const CFValue>(
                                                      CFValue::Dictionary{{kCGImageSourceShouldCache, CFValue(false)}}));
    if (!source) {
        return nullptr;
    }
    std::size_t count = CGImageSourceGetCount(source);
    std::size_t index = CGImageSourceGetPrimaryImageIndex(source);
    if (count >= 2) {
        // A dynamic picture: its primary image names the light and the dark image.
        auto metadata = CGImageSourceCopyMetadataValueAtIndex(source, index, "apple_desktop:apr");
        auto bytes = metadata ? Foundation::Data::fromBase64(*metadata) : std::nullopt;
        auto indices = bytes ? dynamicPictureIndices(*bytes) : std::nullopt;
        // A file with several images but without readable tags gives no image; the primary index
        // is not a fallback.
        if (!indices) {
            return nullptr;
        }
        // One entry that is not an integer rejects the whole list. The dereference of getIf below
        // depends on this check.
        bool allIntegers = std::all_of(indices->begin(), indices->end(),
                                       [](const auto& entry) { return entry.second.template holds<std::int64_t>(); });
        auto found = indices->find(dark ? "d" : "l");
        if (!allIntegers || found == indices->end()) {
            return nullptr;
        }
        auto chosen = *found->second.getIf<std::int64_t>();
        // With two images the tags may name index 0 or 1; 2 or a negative number gives no image.
        if (chosen < 0 || static_cast<std::size_t>(chosen) >= count) {
            return nullptr;
        }
        index = static_cast<std::size_t>(chosen);
    }
    const auto& target = info.targetPixelSize;
    // An infinite side asks for the full-size picture, and it must leave before a target size
    // reaches the downsampler.
    if (std::isinf(target.width) || std::isinf(target.height)) {
        return CGImageSourceCreateImageAtIndex(source, index, nullptr);
    }
    auto properties = CGImageSourceCopyPropertiesAtIndex(source, index, nullptr);
    const auto* width = properties ? properties->valueForKey(kCGImagePropertyPixelWidth) : nullptr;
    const auto* height = properties ? properties->valueForKey(kCGImagePropertyPixelHeight) : nullptr;
    // A picture that fits on both sides is decoded as it is, not enlarged: 400 x 300 for a target
    // of 800 x 600 takes this path, for 800 x 200 it does not. A size that is missing or not a
    // number goes to the downsampler.
    if (width && height && width->doubleValue() && height->doubleValue() && target.width >= *width->doubleValue() &&
        target.height >= *height->doubleValue()) {
        return CGImageSourceCreateImageAtIndex(source, index, nullptr);
    }
    return Utils::downsampledImage(source, static_cast<std::ptrdiff_t>(index), target);
}

} // namespace Workspace::WorkspaceWallpaper
