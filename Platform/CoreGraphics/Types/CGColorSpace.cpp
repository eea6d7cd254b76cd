/*
 * Hands out shared, immutable colour space objects and answers questions about them through
 * references that may be null. Each function-local static is built on first use and then lives on,
 * so repeated requests return the same object.
 */
#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"

bool CGColorSpace::isWideGamutRGB() const {
    return name_ && *name_ == kCGColorSpaceDisplayP3;
}

CGColorSpaceRef CGColorSpaceCreateWithName(std::string_view name) {
    // One shared object per space, as the platform caches its named spaces.
    static const auto sRGB = std::make_shared<const CGColorSpace>(kCGColorSpaceSRGB);
    static const auto displayP3 = std::make_shared<const CGColorSpace>(kCGColorSpaceDisplayP3);
    if (name == kCGColorSpaceSRGB) {
        return sRGB;
    }
    if (name == kCGColorSpaceDisplayP3) {
        return displayP3;
    }
    return nullptr;
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
    // The missing name is what marks the device space.
    static const auto device = std::make_shared<const CGColorSpace>(std::nullopt);
    return device;
}

std::optional<std::string> CGColorSpaceCopyName(const CGColorSpaceRef& space) {
    return space ? space->name() : std::nullopt;
}

bool CGColorSpaceIsWideGamutRGB(const CGColorSpaceRef& space) {
    return space && space->isWideGamutRGB();
}

bool CGColorSpaceEqualToColorSpace(const CGColorSpaceRef& a, const CGColorSpaceRef& b) {
    if (!a || !b) {
        // With a null on either side, only two nulls are equal.
        return a == b;
    }
    // Compares names rather than addresses, so separately constructed objects can match.
    return a->name() == b->name();
}
