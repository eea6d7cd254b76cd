/*
 * Collects images in memory and turns them into one encoded file when finalised. A HEIC gathers
 * its images in a list with their properties and metadata, while a PNG or JPEG uses a single image
 * slot, and finalising branches on the type in the same way. Images and properties have to be set
 * before finalising, since that is when they are read. Both branches encode to memory first, so a
 * failed encode never reaches the write to the target path.
 */
#include "Platform/ImageIO/CGImageDestination.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/ImageIO/HEIFCoding.hpp"
#include "Platform/ImageIO/ImageDecoding.hpp"
#include "Platform/ImageIO/JPEGOrientation.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <filesystem>

CGImageDestination::CGImageDestination(Foundation::URL url, std::string type, std::size_t count)
    : url_(std::move(url)), type_(std::move(type)), count_(count) {}

// An empty image, a finalised destination or a full list makes the call a silent no-op. The count
// limits only a HEIC, because added_ stays empty for the other types: with a count of 2, a third
// HEIC image is dropped.
void CGImageDestination::addImage(CGImageRef image, CFValue::Dictionary properties, CGImageMetadataRef metadata) {
    if (!image || finalized_ || added_.size() >= count_) {
        return;
    }
    if (type_ == kUTTypeHEIC) {
        added_.push_back({std::move(image), std::move(properties), std::move(metadata)});
        return;
    }
    // A PNG or JPEG holds one image; further ones are not written.
    if (image_) {
        return;
    }
    image_ = std::move(image);
    properties_ = std::move(properties);
}

// Merges into what was set before: a repeated key takes the newer value and other keys stay. Only
// the HEIC path reads these properties.
void CGImageDestination::setProperties(const CFValue::Dictionary& properties) {
    for (const auto& [key, value] : properties) {
        destinationProperties_[key] = value;
    }
}

// One image without pixels fails the whole file instead of being left out, which would shift the
// indices that the primary image refers to.
bool CGImageDestination::finalizeHEIC() {
    std::size_t primary = 0;
    // Without the key the first image is primary. A key that is present must hold an integer
    // inside the list: with two images, 1 is accepted, while 2 or -1 fails the file.
    if (auto found = destinationProperties_.find(kCGImagePropertyPrimaryImage); found != destinationProperties_.end()) {
        auto index = found->second.int64Value();
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= added_.size()) {
            return false;
        }
        primary = static_cast<std::size_t>(*index);
    }
    std::vector<ImageIOSupport::HEIFImageToWrite> images;
    std::optional<double> quality;
    for (const auto& added : added_) {
        QImage image = CoreGraphicsBridge::qImage(*added.image);
        if (image.isNull()) {
            return false;
        }
        // A copy: the image's own bytes stay untouched.
        images.push_back({image.copy(), added.metadata ? std::optional(added.metadata->xmpPacket()) : std::nullopt});
        // The file has one quality, taken from the first added image whose property yields a
        // number; later images cannot override it.
        if (auto found = added.properties.find(kCGImageDestinationLossyCompressionQuality);
            !quality && found != added.properties.end()) {
            quality = found->second.doubleValue();
        }
    }
    // NaN or infinity counts as no quality given. This has to happen before the clamp, which does
    // not remove NaN.
    if (quality && !std::isfinite(*quality)) {
        quality.reset();
    }
    auto file = ImageIOSupport::encodeHEIF(images, primary, quality ? std::optional(std::clamp(*quality, 0.0, 1.0)) : std::nullopt);
    if (!file) {
        return false;
    }
    try {
        Foundation::writeFileAtomically(url_.path(), *file, false);
    } catch (const Foundation::CocoaError&) {
        return false;
    }
    return true;
}

bool CGImageDestination::finalize() {
    // A second call fails without touching the file. A HEIC is marked finalised even when it is
    // empty, whereas a PNG or JPEG without an image returns before the flag is set, so an image
    // can still be added and finalising tried again.
    if (finalized_) {
        return false;
    }
    if (type_ == kUTTypeHEIC) {
        finalized_ = true;
        return !added_.empty() && finalizeHEIC();
    }
    if (!image_) {
        return false;
    }
    finalized_ = true;
    QImage image = CoreGraphicsBridge::qImage(*image_);
    if (image.isNull()) {
        return false;
    }
    bool jpeg = type_ == kUTTypeJPEG;
    // A copy that carries the profile, so the image's own bytes stay untouched.
    image = image.convertToFormat(jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    // Only tags the pixels with the profile to embed; their values are not converted.
    image.setColorSpace(ImageIOSupport::qColorSpace(image_->colorSpace()));

    // Encoding into memory lets the orientation be applied to the finished bytes before the single
    // atomic write.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg) {
        auto quality = properties_.count(kCGImageDestinationLossyCompressionQuality)
                           ? properties_.at(kCGImageDestinationLossyCompressionQuality).doubleValue()
                           : std::nullopt;
        if (quality && std::isfinite(*quality)) {
            // Maps 0 to 1 onto Qt's 0 to 100: 0.85 gives 85, and 1.7 is clamped and gives 100.
            // Without a finite value the writer keeps its default.
            writer.setQuality(static_cast<int>(std::lround(std::clamp(*quality, 0.0, 1.0) * 100)));
        }
    }
    if (!writer.write(image)) {
        return false;
    }
    std::string file(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    // The writer is told no orientation, so it is applied to the encoded bytes here. A value with
    // no integer form leaves them as they are.
    if (jpeg && properties_.count(kCGImagePropertyOrientation)) {
        if (auto orientation = properties_.at(kCGImagePropertyOrientation).int64Value()) {
            file = ImageIOSupport::withJPEGOrientation(file, static_cast<int>(*orientation));
        }
    }
    try {
        Foundation::writeFileAtomically(url_.path(), file, false);
    } catch (const Foundation::CocoaError&) {
        return false;
    }
    return true;
}

CGImageDestinationRef CGImageDestinationCreateWithURL(const Foundation::URL& url, std::string_view type,
                                                      std::size_t count, const CFDictionaryRef&) {
    if (!url.isFileURL() || (type != kUTTypePNG && type != kUTTypeJPEG && type != kUTTypeHEIC) || count == 0) {
        return nullptr;
    }
    std::error_code error;
    // The error_code overload makes a failed lookup count as no folder instead of throwing.
    if (!std::filesystem::is_directory(url.deletingLastPathComponent().path(), error)) {
        return nullptr;
    }
    return std::make_shared<CGImageDestination>(url, std::string(type), count);
}

void CGImageDestinationAddImage(const CGImageDestinationRef& destination, const CGImageRef& image,
                                const CFDictionaryRef& properties) {
    if (!destination) {
        return;
    }
    // Missing or non-dictionary properties become an empty dictionary, so the image is still
    // added.
    const auto* dictionary = properties ? properties->getIf<CFValue::Dictionary>() : nullptr;
    destination->addImage(image, dictionary ? *dictionary : CFValue::Dictionary{});
}

void CGImageDestinationAddImageAndMetadata(const CGImageDestinationRef& destination, const CGImageRef& image,
                                           const CGImageMetadataRef& metadata, const CFDictionaryRef& options) {
    if (!destination) {
        return;
    }
    const auto* dictionary = options ? options->getIf<CFValue::Dictionary>() : nullptr;
    destination->addImage(image, dictionary ? *dictionary : CFValue::Dictionary{}, metadata);
}

void CGImageDestinationSetProperties(const CGImageDestinationRef& destination, const CFDictionaryRef& properties) {
    const auto* dictionary = properties ? properties->getIf<CFValue::Dictionary>() : nullptr;
    // Unlike when adding an image, properties that are not a dictionary make the whole call do
    // nothing.
    if (destination && dictionary) {
        destination->setProperties(*dictionary);
    }
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& destination) {
    return destination && destination->finalize();
}
