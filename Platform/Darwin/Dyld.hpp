#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The dynamic loader's image list: each loaded image's path, in-memory Mach-O header (null for images this layer
// has no description of) and load slide. The private window-server framework joins the list when it is opened.

std::uint32_t _dyld_image_count();
// Null for an index out of range.
const char* _dyld_get_image_name(std::uint32_t index);
const void* _dyld_get_image_header(std::uint32_t index);
std::intptr_t _dyld_get_image_vmaddr_slide(std::uint32_t index);

namespace Darwin {

// The list itself, for the loader stand-in and for tests that lay out images of their own.
class DyldImages {
public:
    struct Image {
        std::string name;
        const void* header = nullptr;
        std::intptr_t slide = 0;
    };

    // Appends an image; the token removes it again.
    static std::uint64_t add(Image image);
    static void remove(std::uint64_t token);
    static std::vector<Image> images();
};

} // namespace Darwin
