#include "WindowTools/Support/ScreenCaptureAccess.hpp"

#include "Platform/CoreGraphics/CGScreenCaptureAccess.hpp"

namespace WindowTools {

bool hasScreenCaptureAccess() {
    static const bool access = CGPreflightScreenCaptureAccess();
    return access;
}

} // namespace WindowTools
