#pragma once

// Property and option keys of image sources and destinations, and the type identifiers they know.

inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypeHEIC = "public.heic";
inline constexpr const char* kUTTypeHEIF = "public.heif";

// Properties of one image.
inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
// 1 to 8: how the stored pixels turn upright (1: as stored; 6: a quarter turn clockwise; …). Read from and
// written to a JPEG file's EXIF data.
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";
inline constexpr const char* kCGImagePropertyHasAlpha = "HasAlpha";
inline constexpr const char* kCGImagePropertyColorModel = "ColorModel";
inline constexpr const char* kCGImagePropertyDepth = "Depth";
inline constexpr const char* kCGImagePropertyColorModelRGB = "RGB";

// Options of creating an image from a source.
inline constexpr const char* kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
// 2, 4 or 8: decode at that fraction of the size (rounded up), as cheaply as the format allows.
inline constexpr const char* kCGImageSourceSubsampleFactor = "kCGImageSourceSubsampleFactor";

// Properties of a destination: the index of the image a multi-image file shows first.
inline constexpr const char* kCGImagePropertyPrimaryImage = "PrimaryImage";

// Properties of an image added to a destination.
inline constexpr const char* kCGImageDestinationLossyCompressionQuality = "kCGImageDestinationLossyCompressionQuality";
