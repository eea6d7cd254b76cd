#pragma once

#include "Platform/AppKit/NSGraphicsContext.hpp"
#include "Platform/AppKit/NSImageRep.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class NSCompositingOperation : std::uint64_t { clear = 0, copy = 1, sourceOver = 2 };

// Drawing hints: NSImageHintInterpolation names an `NSImageInterpolation` (as its number).
using NSImageHints = CFValue::Dictionary;
inline constexpr const char* NSImageHintInterpolation = "NSImageHintInterpolation";
inline constexpr const char* NSImageNameApplicationIcon = "NSApplicationIcon";

// An image: a size in points and representations that hold its pixels.
class NSImage : public NSObject {
public:
    // An image with no representation yet.
    static std::shared_ptr<NSImage> initWithSize(NSSize size);
    // An image of the pixels, in `size` points (the pixel size when the size is zero).
    static std::shared_ptr<NSImage> initWithCGImage(const CGImageRef& image, NSSize size);

    // A named image; for `NSImageNameApplicationIcon` the running program's own icon (its bundle's icon file).
    // Null when there is no such image.
    static std::shared_ptr<NSImage> imageNamed(const std::string& name);

    NSSize size() const;
    void setSize(NSSize size);
    std::vector<std::shared_ptr<NSImageRep>> representations() const;
    void addRepresentation(std::shared_ptr<NSImageRep> representation);

    // Draws the part `fromRect` (in the image's points; the zero rectangle for all of it) into `rect` of the
    // current graphics context, from the representation with the most pixels. Nothing happens without a current
    // context or representation. `respectFlipped` has no effect: bitmap contexts are never flipped.
    void drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction,
                    bool respectFlipped, const NSImageHints& hints) const;

    // A new image of the same size that shares this one's representations.
    std::shared_ptr<NSImage> copy() const;

    // The image drawn for `proposedDestRect` (in points; the image's own size when null), one pixel per point as
    // no context here has a backing scale of its own: the representation with the most pixels itself when it has
    // exactly that size, otherwise that representation drawn at that size with high-quality interpolation. Null
    // without a representation with pixels, or for a rectangle less than a pixel wide or high.
    CGImageRef CGImageForProposedRect(NSRect* proposedDestRect, const std::shared_ptr<NSGraphicsContext>& context,
                                      const NSImageHints& hints) const;

    NSImage() = default;

private:
    mutable std::mutex mutex_;
    NSSize size_{};
    std::vector<std::shared_ptr<NSImageRep>> representations_;

public:
    // A template image is drawn as a mask in the colour of its surroundings (menu bar icons).
    bool isTemplate() const;
    void setTemplate(bool isTemplate);

private:
    bool template_ = false;
};
