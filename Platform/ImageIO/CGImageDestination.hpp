#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/ImageIO/CGImageMetadata.hpp"
#include "Platform/ImageIO/ImageIOProperties.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Writing an image file (PNG or JPEG, one image; HEIC, up to the count given): images are added, and finalising
// encodes them and writes the file atomically. A PNG or JPEG keeps the first image, its colour space as an embedded
// profile; a JPEG also keeps the orientation and the lossy compression quality given with the image. A HEIC keeps
// every image with its XMP metadata, and the primary image set in the destination's properties (else the first).
class CGImageDestination : public CFObject {
public:
    CGImageDestination(Foundation::URL url, std::string type, std::size_t count);

    const Foundation::URL& url() const { return url_; }
    const std::string& type() const { return type_; }

    void addImage(CGImageRef image, CFValue::Dictionary properties, CGImageMetadataRef metadata = nullptr);
    void setProperties(const CFValue::Dictionary& properties);
    bool finalize();

private:
    struct Added {
        CGImageRef image;
        CFValue::Dictionary properties;
        CGImageMetadataRef metadata;
    };
    bool finalizeHEIC();

    Foundation::URL url_;
    std::string type_;
    std::size_t count_;
    CGImageRef image_;
    CFValue::Dictionary properties_;
    std::vector<Added> added_;
    CFValue::Dictionary destinationProperties_;
    bool finalized_ = false;
};

using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

// Null when the URL is not a file URL, its folder does not exist, the type is not PNG, JPEG or HEIC, or the count
// is 0.
CGImageDestinationRef CGImageDestinationCreateWithURL(const Foundation::URL& url, std::string_view type,
                                                      std::size_t count, const CFDictionaryRef& options);
void CGImageDestinationAddImage(const CGImageDestinationRef& destination, const CGImageRef& image,
                                const CFDictionaryRef& properties);
// An image with its XMP metadata (kept in a HEIC; other formats write no metadata).
void CGImageDestinationAddImageAndMetadata(const CGImageDestinationRef& destination, const CGImageRef& image,
                                           const CGImageMetadataRef& metadata, const CFDictionaryRef& options);
// Properties of the whole file: kCGImagePropertyPrimaryImage.
void CGImageDestinationSetProperties(const CGImageDestinationRef& destination, const CFDictionaryRef& properties);
// False when no image was added, an image cannot be encoded (it has no pixels), the primary image is not among
// those added, the file cannot be written, or the destination was already finalised.
bool CGImageDestinationFinalize(const CGImageDestinationRef& destination);
