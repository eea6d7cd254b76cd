/*
 * Asks the system for the screen capture permission on the first call and answers later calls from
 * the stored value.
 */
#include "WindowTools/Support/ScreenCaptureAccess.hpp"

#include "Platform/CoreGraphics/CGScreenCaptureAccess.hpp"

#include <mutex>
#include <optional>

namespace WindowTools {

namespace {

struct AccessReading {
    std::mutex lock;
    std::optional<bool> access;
};

// Never deleted, so the mutex stays usable even while static objects are being destroyed at exit.
AccessReading& reading() {
    static auto* shared = new AccessReading();
    return *shared;
}

} // namespace

bool hasScreenCaptureAccess() {
    auto& shared = reading();
    std::lock_guard lock(shared.lock);
    if (!shared.access) {
        shared.access = CGPreflightScreenCaptureAccess();
    }
    return *shared.access;
}

void resetScreenCaptureAccessForTesting() {
    auto& shared = reading();
    std::lock_guard lock(shared.lock);
    shared.access.reset();
}

} // namespace WindowTools
