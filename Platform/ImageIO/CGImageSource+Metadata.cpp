/*
 * Reads the primary index and single XMP tags from an already parsed source, without decoding
 * pixels.
 */
#include "Platform/ImageIO/CGImageSource+Metadata.hpp"

#include "Platform/ImageIO/HEIFCoding.hpp"

std::size_t CGImageSourceGetPrimaryImageIndex(const CGImageSourceRef& source) {
    return source ? source->primaryIndex() : 0;
}

std::optional<std::string> CGImageSourceCopyMetadataValueAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                                 std::string_view tagPath) {
    // The index is checked before it is used as a subscript, and the packet before it is
    // dereferenced.
    if (!source || index >= source->images().size() || !source->images()[index].xmp) {
        return std::nullopt;
    }
    return ImageIOSupport::xmpValue(*source->images()[index].xmp, tagPath);
}
