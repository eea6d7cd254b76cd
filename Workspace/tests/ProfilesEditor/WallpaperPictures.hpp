#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/ImageIO/ImageIO.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// Desktop pictures as the system stores them: HEIC files of one or several images of one colour each; a dynamic
// picture's primary image carries the "apple_desktop:apr" tag naming its light and dark images.
namespace WallpaperPictures {

struct HEICPicture {
    std::vector<TestImages::RGBA> colours;
    std::size_t width = 32;
    std::size_t height = 20;
    std::size_t primary = 0;
    // The tag's text as written; `desktopIndices` makes the usual one.
    std::optional<std::string> apr;
};

// The tag of a dynamic picture: Base64 of a property list from "l" and "d" to image indices.
inline std::string desktopIndices(const Foundation::PropertyListValue::Dictionary& indices) {
    return Foundation::PropertyListEncoder::serialize(indices, Foundation::PropertyListFormat::binary).base64EncodedString();
}

// Encoded once per picture and process: encoding is the slow part of a test that writes pictures.
inline const std::string& encodedHEIC(const HEICPicture& picture) {
    static std::map<std::string, std::string> encoded;
    std::string key = std::to_string(picture.width) + "x" + std::to_string(picture.height) + "/" +
                      std::to_string(picture.primary) + "/" + picture.apr.value_or("-");
    for (const auto& colour : picture.colours) {
        key += "/" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b);
    }
    if (auto found = encoded.find(key); found != encoded.end()) {
        return found->second;
    }
    const char* root = std::getenv("DESKLOOM_TEST_ROOT");
    auto scratch = (root ? std::filesystem::path(root) : std::filesystem::temp_directory_path()) / ("picture-" + std::to_string(encoded.size()) + "-" +
                                                             std::to_string(::getpid()) + ".heic");
    auto url = Foundation::URL::fileURLWithPath(scratch.string());
    auto destination = CGImageDestinationCreateWithURL(url, kUTTypeHEIC, picture.colours.size(), nullptr);
    for (std::size_t index = 0; index < picture.colours.size(); ++index) {
        auto image = TestImages::solidImage(picture.width, picture.height, picture.colours[index]);
        CGImageMetadataRef tags;
        if (index == picture.primary && picture.apr) {
            auto mutableTags = CGImageMetadataCreateMutable();
            CGImageMetadataRegisterNamespaceForPrefix(mutableTags, "http://ns.example.com/desktop/1.0/", "apple_desktop");
            CGImageMetadataSetValueWithPath(mutableTags, "apple_desktop:apr", *picture.apr);
            tags = mutableTags;
        }
        CGImageDestinationAddImageAndMetadata(destination, image, tags, nullptr);
    }
    CGImageDestinationSetProperties(destination, CFValueCreate(CFValue(CFValue::Dictionary{
                                                     {kCGImagePropertyPrimaryImage, CFValue(static_cast<std::int64_t>(picture.primary))}})));
    std::string bytes;
    if (CGImageDestinationFinalize(destination)) {
        bytes = std::string(Foundation::Data::contentsOf(url).view());
        std::filesystem::remove(scratch);
    }
    return encoded.emplace(key, std::move(bytes)).first->second;
}

// False when the picture could not be encoded.
inline bool writeHEIC(const std::string& path, const HEICPicture& picture) {
    const auto& bytes = encodedHEIC(picture);
    if (bytes.empty()) {
        return false;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Foundation::writeFileAtomically(path, bytes, false);
    return true;
}

} // namespace WallpaperPictures
