#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <cstdint>
#include <mutex>

using NSSize = CGSize;
using NSRect = CGRect;
using NSPoint = CGPoint;

// One representation of an image: a size in points and pixels that an image draws from.
class NSImageRep : public NSObject {
public:
    NSSize size() const;
    void setSize(NSSize size);
    std::int64_t pixelsWide() const { return pixelsWide_; }
    std::int64_t pixelsHigh() const { return pixelsHigh_; }
    // The pixels as they are now; null when there are none.
    virtual CGImageRef CGImage() const = 0;

protected:
    NSImageRep(NSSize size, std::int64_t pixelsWide, std::int64_t pixelsHigh)
        : size_(size), pixelsWide_(pixelsWide), pixelsHigh_(pixelsHigh) {}

private:
    mutable std::mutex mutex_;
    NSSize size_;
    std::int64_t pixelsWide_;
    std::int64_t pixelsHigh_;
};
