#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/ImageIO/ImageIOProperties.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Writing an image file (PNG or JPEG, one image): images are added, and finalising encodes the first and writes
// the file atomically. The colour space travels as an embedded profile; a JPEG also keeps the orientation and the
// lossy compression quality given with the image.
class CGImageDestination : public CFObject {
public:
    CGImageDestination(Foundation::URL url, std::string type, std::size_t count);

    const Foundation::URL& url() const { return url_; }
    const std::string& type() const { return type_; }

    void addImage(CGImageRef image, CFValue::Dictionary properties);
    bool finalize();

private:
    Foundation::URL url_;
    std::string type_;
    std::size_t count_;
    CGImageRef image_;
    CFValue::Dictionary properties_;
    bool finalized_ = false;
};

using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

// Null when the URL is not a file URL, its folder does not exist, the type is not PNG or JPEG, or the count is 0.
CGImageDestinationRef CGImageDestinationCreateWithURL(const Foundation::URL& url, std::string_view type,
                                                      std::size_t count, const CFDictionaryRef& options);
void CGImageDestinationAddImage(const CGImageDestinationRef& destination, const CGImageRef& image,
                                const CFDictionaryRef& properties);
// False when no image was added, the image cannot be encoded (it has no pixels), the file cannot be written, or
// the destination was already finalised.
bool CGImageDestinationFinalize(const CGImageDestinationRef& destination);
