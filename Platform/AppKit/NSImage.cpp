#include "Platform/AppKit/NSImage.hpp"

#include "Platform/AppKit/NSBitmapImageRep.hpp"

#include <algorithm>
#include <cmath>

namespace {

std::shared_ptr<NSImageRep> representationWithMostPixels(const std::vector<std::shared_ptr<NSImageRep>>& representations) {
    auto best = std::max_element(representations.begin(), representations.end(), [](const auto& a, const auto& b) {
        return a->pixelsWide() * a->pixelsHigh() < b->pixelsWide() * b->pixelsHigh();
    });
    return best == representations.end() ? nullptr : *best;
}

} // namespace

std::shared_ptr<NSImage> NSImage::initWithSize(NSSize size) {
    auto image = std::make_shared<NSImage>();
    image->size_ = size;
    return image;
}

std::shared_ptr<NSImage> NSImage::initWithCGImage(const CGImageRef& cgImage, NSSize size) {
    auto representation = NSBitmapImageRep::initWithCGImage(cgImage);
    if (!representation) {
        return nullptr;
    }
    if (size == CGSizeZero) {
        size = representation->size();
    }
    representation->setSize(size);
    auto image = initWithSize(size);
    image->addRepresentation(std::move(representation));
    return image;
}

NSSize NSImage::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void NSImage::setSize(NSSize size) {
    std::lock_guard lock(mutex_);
    size_ = size;
}

std::vector<std::shared_ptr<NSImageRep>> NSImage::representations() const {
    std::lock_guard lock(mutex_);
    return representations_;
}

void NSImage::addRepresentation(std::shared_ptr<NSImageRep> representation) {
    if (!representation) {
        return;
    }
    std::lock_guard lock(mutex_);
    representations_.push_back(std::move(representation));
}

void NSImage::drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction, bool,
                         const NSImageHints& hints) const {
    auto graphics = NSGraphicsContext::currentContext();
    auto representations = this->representations();
    if (!graphics || representations.empty()) {
        return;
    }
    auto pixels = representationWithMostPixels(representations)->CGImage();
    if (!pixels) {
        return;
    }
    auto imageSize = size();
    if (fromRect != CGRectZero && imageSize.width > 0 && imageSize.height > 0) {
        // Points of the image to pixels of the representation (rows top first, points bottom first).
        double sx = static_cast<double>(pixels->width()) / imageSize.width;
        double sy = static_cast<double>(pixels->height()) / imageSize.height;
        auto from = CGRectStandardize(fromRect);
        CGRect crop = CGRectMake(from.origin.x * sx, (imageSize.height - from.origin.y - from.size.height) * sy,
                                 from.size.width * sx, from.size.height * sy);
        pixels = CGImageCreateWithImageInRect(pixels, crop);
        if (!pixels) {
            return;
        }
    }
    const auto& context = graphics->CGContext();
    CGContextSaveGState(context);
    switch (operation) {
    case NSCompositingOperation::copy:
        CGContextSetBlendMode(context, kCGBlendModeCopy);
        break;
    case NSCompositingOperation::clear:
        CGContextSetBlendMode(context, kCGBlendModeClear);
        break;
    case NSCompositingOperation::sourceOver:
        CGContextSetBlendMode(context, kCGBlendModeNormal);
        break;
    }
    CGContextSetAlpha(context, fraction);
    if (auto found = hints.find(NSImageHintInterpolation); found != hints.end()) {
        if (auto value = found->second.int64Value()) {
            CGContextSetInterpolationQuality(context, static_cast<CGInterpolationQuality>(*value));
        }
    }
    CGContextDrawImage(context, rect, pixels);
    CGContextRestoreGState(context);
}

std::shared_ptr<NSImage> NSImage::copy() const {
    auto image = initWithSize(size());
    for (auto& representation : representations()) {
        image->addRepresentation(std::move(representation));
    }
    return image;
}

CGImageRef NSImage::CGImageForProposedRect(NSRect* proposedDestRect, const std::shared_ptr<NSGraphicsContext>&,
                                           const NSImageHints&) const {
    NSSize target = proposedDestRect ? CGRectStandardize(*proposedDestRect).size : size();
    if (!(target.width >= 1) || !(target.height >= 1) || target.width >= 0x1p31 || target.height >= 0x1p31) {
        return nullptr;
    }
    auto width = static_cast<std::size_t>(target.width);
    auto height = static_cast<std::size_t>(target.height);
    auto representation = representationWithMostPixels(representations());
    auto pixels = representation ? representation->CGImage() : nullptr;
    if (!pixels || !pixels->hasPixels()) {
        return nullptr;
    }
    if (pixels->width() == width && pixels->height() == height) {
        return pixels;
    }
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateWithName(kCGColorSpaceSRGB),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) {
        return nullptr;
    }
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    CGContextDrawImage(context, CGRectMake(0, 0, static_cast<double>(width), static_cast<double>(height)), pixels);
    return CGBitmapContextCreateImage(context);
}

bool NSImage::isTemplate() const {
    std::lock_guard lock(mutex_);
    return template_;
}

void NSImage::setTemplate(bool isTemplate) {
    std::lock_guard lock(mutex_);
    template_ = isTemplate;
}
