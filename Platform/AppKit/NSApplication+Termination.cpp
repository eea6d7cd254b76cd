#include "Platform/AppKit/NSApplication+Termination.hpp"

namespace {

std::function<void()>& applicationTerminationHandler() {
    static std::function<void()> handler;
    return handler;
}

} // namespace

void NSApplicationTerminate(const std::shared_ptr<NSObject>& sender) {
    (void)sender;
    // A copy: the handler may replace itself.
    if (auto handler = applicationTerminationHandler()) {
        handler();
    }
}

void NSApplicationSetTerminationHandler(std::function<void()> handler) {
    applicationTerminationHandler() = std::move(handler);
}
