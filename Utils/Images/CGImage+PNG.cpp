/*
 * Reads and writes single PNG images through ImageIO, turning each step that fails into its own
 * error case with the file's URL.
 */
#include "Utils/Images/CGImage+PNG.hpp"

#include "Platform/ImageIO/CGImageDestination.hpp"
#include "Platform/ImageIO/CGImageSource.hpp"

namespace Utils {

CGImageRef readPNG(const Foundation::URL& url) {
    auto source = CGImageSourceCreateWithURL(url, nullptr);
    if (!source) {
        throw CGImagePNGFileError::cannotCreateSource(url);
    }
    auto type = CGImageSourceGetType(source);
    // Checked before decoding, since ImageIO would also open other formats. The type found, if
    // there is one, goes into the error.
    if (!type || *type != kUTTypePNG) {
        throw CGImagePNGFileError::unsupportedType(url, type);
    }
    auto image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    if (!image) {
        throw CGImagePNGFileError::cannotCreateImage(url);
    }
    return image;
}

void writePNG(const CGImageRef& image, const Foundation::URL& url) {
    // The count of 1 matches the single image added below.
    auto destination = CGImageDestinationCreateWithURL(url, kUTTypePNG, 1, nullptr);
    if (!destination) {
        throw CGImagePNGFileError::cannotCreateDestination(url);
    }
    CGImageDestinationAddImage(destination, image, nullptr);
    // Adding an image reports no result, so a failure to encode or write shows up only here.
    if (!CGImageDestinationFinalize(destination)) {
        throw CGImagePNGFileError::finalizeFailed(url);
    }
}

} // namespace Utils
