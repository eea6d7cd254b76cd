#include "Platform/ImageIO/CGImageSource+Metadata.hpp"

std::size_t CGImageSourceGetPrimaryImageIndex(const CGImageSourceRef& source) {
    (void)source;
    return 0;
}

std::optional<std::string> CGImageSourceCopyMetadataValueAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                                 std::string_view tagPath) {
    (void)source;
    (void)index;
    (void)tagPath;
    return std::nullopt;
}
