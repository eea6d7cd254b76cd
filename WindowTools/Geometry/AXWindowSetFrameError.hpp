#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "WindowTools/Geometry/WindowInstricSize.hpp"

namespace WindowTools {

// Why a frame would not settle.
enum class AXWindowSetFrameReason {
    // The application held the window to a size of its own.
    intrinsicClamp,
    // The frame did not come to rest.
    applyUnstable,
};

// A frame that would not settle: the frame asked for, the frame last written, what is known of the window's own
// size limits, and why.
class AXWindowSetFrameError : public Foundation::Error {
public:
    AXWindowSetFrameError(CGRect targetFrame, CGRect appliedFrame, WindowInstricSize instricSize,
                          AXWindowSetFrameReason reason);

    const CGRect& targetFrame() const { return targetFrame_; }
    const CGRect& appliedFrame() const { return appliedFrame_; }
    const WindowInstricSize& instricSize() const { return instricSize_; }
    AXWindowSetFrameReason reason() const { return reason_; }

private:
    CGRect targetFrame_;
    CGRect appliedFrame_;
    WindowInstricSize instricSize_;
    AXWindowSetFrameReason reason_;
};

} // namespace WindowTools
