#include "Platform/AppKit/NSGraphicsContext.hpp"

#include <vector>

namespace {

struct ThreadGraphics {
    std::shared_ptr<NSGraphicsContext> current;
    std::vector<std::shared_ptr<NSGraphicsContext>> saved;
};

ThreadGraphics& threadGraphics() {
    thread_local ThreadGraphics graphics;
    return graphics;
}

CGInterpolationQuality quality(NSImageInterpolation interpolation) {
    return static_cast<CGInterpolationQuality>(static_cast<std::int32_t>(interpolation));
}

} // namespace

std::shared_ptr<NSGraphicsContext>
NSGraphicsContext::graphicsContextWithBitmapImageRep(const std::shared_ptr<NSBitmapImageRep>& bitmap) {
    if (!bitmap || !bitmap->context()) {
        return nullptr;
    }
    return std::make_shared<NSGraphicsContext>(bitmap->context());
}

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::currentContext() { return threadGraphics().current; }

void NSGraphicsContext::setCurrentContext(std::shared_ptr<NSGraphicsContext> context) {
    threadGraphics().current = std::move(context);
}

void NSGraphicsContext::saveGraphicsState() {
    auto& graphics = threadGraphics();
    graphics.saved.push_back(graphics.current);
    if (graphics.current) {
        CGContextSaveGState(graphics.current->context_);
    }
}

void NSGraphicsContext::restoreGraphicsState() {
    auto& graphics = threadGraphics();
    if (graphics.saved.empty()) {
        return;
    }
    graphics.current = std::move(graphics.saved.back());
    graphics.saved.pop_back();
    if (graphics.current) {
        CGContextRestoreGState(graphics.current->context_);
    }
}

NSImageInterpolation NSGraphicsContext::imageInterpolation() const {
    return static_cast<NSImageInterpolation>(CGContextGetInterpolationQuality(context_));
}

void NSGraphicsContext::setImageInterpolation(NSImageInterpolation interpolation) {
    CGContextSetInterpolationQuality(context_, quality(interpolation));
}
