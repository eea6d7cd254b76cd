#pragma once

#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"

#include <cstddef>
#include <cstdint>

// Image buffers and high-quality scaling with the platform's C shape: buffers of 8-bit four-channel pixels whose
// memory the caller frees with `free`, and functions that answer an error code.

using vImagePixelCount = unsigned long;
using vImage_Error = long;
using vImage_Flags = std::uint32_t;

inline constexpr vImage_Error kvImageNoError = 0;
inline constexpr vImage_Error kvImageMemoryAllocationError = -21771;
inline constexpr vImage_Error kvImageNullPointerArgument = -21772;
inline constexpr vImage_Error kvImageInvalidParameter = -21773;
inline constexpr vImage_Error kvImageUnknownFlagsBit = -21775;
inline constexpr vImage_Error kvImageInvalidImageFormat = -21778;

inline constexpr vImage_Flags kvImageNoFlags = 0;
inline constexpr vImage_Flags kvImageEdgeExtend = 8;
inline constexpr vImage_Flags kvImageDoNotTile = 16;
inline constexpr vImage_Flags kvImageHighQualityResampling = 32;
inline constexpr vImage_Flags kvImageGetTempBufferSize = 128;
inline constexpr vImage_Flags kvImagePrintDiagnosticsToConsole = 256;

struct vImage_Buffer {
    void* data = nullptr;
    vImagePixelCount height = 0;
    vImagePixelCount width = 0;
    std::size_t rowBytes = 0;
};

// The pixel layout a buffer is converted to or from.
struct vImage_CGImageFormat {
    std::uint32_t bitsPerComponent = 0;
    std::uint32_t bitsPerPixel = 0;
    // Null: the image's own space.
    CGColorSpaceRef colorSpace;
    CGBitmapInfo bitmapInfo = 0;
    std::uint32_t version = 0;
    // Must be null: decode arrays are not supported here.
    const double* decode = nullptr;
    CGColorRenderingIntent renderingIntent = kCGRenderingIntentDefault;
};

// Allocates `buffer->data` for `height` rows of `width` pixels of `pixelBits` bits; rows are padded to 16 bytes.
vImage_Error vImageBuffer_Init(vImage_Buffer* buffer, vImagePixelCount height, vImagePixelCount width,
                               std::uint32_t pixelBits, vImage_Flags flags);

// Allocates `buffer` and fills it with the image's pixels converted to `format` (8 bits per component, 32 bits
// per pixel). Without alpha in the format, pixels with alpha are laid over `backgroundColor` (three components,
// black when null). Fails with kvImageInvalidImageFormat for an image without pixels or a layout that cannot be
// read or written; the buffer is then left untouched. Colours are not converted between spaces.
vImage_Error vImageBuffer_InitWithCGImage(vImage_Buffer* buffer, vImage_CGImageFormat* format,
                                          const double* backgroundColor, const CGImageRef& image, vImage_Flags flags);

// Resamples `source` to the size of `destination`, each of the four channels alike, with a Lanczos kernel
// (five lobes with kvImageHighQualityResampling, three otherwise) that widens when reducing, so every source
// pixel counts; edges extend. `tempBuffer` is not needed (any value is accepted); with kvImageGetTempBufferSize
// the answer is 0 and nothing is drawn.
vImage_Error vImageScale_ARGB8888(const vImage_Buffer* source, const vImage_Buffer* destination, void* tempBuffer,
                                  vImage_Flags flags);
