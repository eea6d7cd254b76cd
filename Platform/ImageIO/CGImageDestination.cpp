#include "Platform/ImageIO/CGImageDestination.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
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

void CGImageDestination::addImage(CGImageRef image, CFValue::Dictionary properties) {
    // A file holds one image; further ones are not written.
    if (!image || image_ || finalized_ || count_ == 0) {
        return;
    }
    image_ = std::move(image);
    properties_ = std::move(properties);
}

bool CGImageDestination::finalize() {
    if (finalized_ || !image_) {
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
    image.setColorSpace(ImageIOSupport::qColorSpace(image_->colorSpace()));

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg) {
        auto quality = properties_.count(kCGImageDestinationLossyCompressionQuality)
                           ? properties_.at(kCGImageDestinationLossyCompressionQuality).doubleValue()
                           : std::nullopt;
        if (quality && std::isfinite(*quality)) {
            writer.setQuality(static_cast<int>(std::lround(std::clamp(*quality, 0.0, 1.0) * 100)));
        }
    }
    if (!writer.write(image)) {
        return false;
    }
    std::string file(encoded.constData(), static_cast<std::size_t>(encoded.size()));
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
    if (!url.isFileURL() || (type != kUTTypePNG && type != kUTTypeJPEG) || count == 0) {
        return nullptr;
    }
    std::error_code error;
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
    const auto* dictionary = properties ? properties->getIf<CFValue::Dictionary>() : nullptr;
    destination->addImage(image, dictionary ? *dictionary : CFValue::Dictionary{});
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& destination) {
    return destination && destination->finalize();
}
