#pragma once

#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <memory>

enum class NSImageInterpolation : std::int64_t { defaultInterpolation = 0, none = 1, low = 2, high = 3, medium = 4 };

// Where drawing goes: a context over a bitmap representation's pixels. Each thread has its own current context;
// saving and restoring the graphics state keeps and brings back the current context and its drawing state.
class NSGraphicsContext : public NSObject {
public:
    // Null when the representation has no pixels of its own to draw into.
    static std::shared_ptr<NSGraphicsContext> graphicsContextWithBitmapImageRep(
        const std::shared_ptr<NSBitmapImageRep>& bitmap);

    static std::shared_ptr<NSGraphicsContext> currentContext();
    static void setCurrentContext(std::shared_ptr<NSGraphicsContext> context);
    static void saveGraphicsState();
    // Without a matching save, nothing happens.
    static void restoreGraphicsState();

    const CGContextRef& CGContext() const { return context_; }
    NSImageInterpolation imageInterpolation() const;
    void setImageInterpolation(NSImageInterpolation interpolation);
    bool isFlipped() const { return false; }

    explicit NSGraphicsContext(CGContextRef context) : context_(std::move(context)) {}

private:
    CGContextRef context_;
};
