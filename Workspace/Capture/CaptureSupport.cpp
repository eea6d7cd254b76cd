/*
 * Gives worker jobs their ids and runs the window identity check as a timed window-server read, in
 * one form that returns an empty answer and one that throws.
 */
#include "Workspace/Capture/CaptureSupport.hpp"

#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"

#include <atomic>
#include <cstdint>

namespace Workspace::CaptureSupport {

std::string detail::nextJobID() {
    static std::atomic<std::uint64_t> next{0};
    // Relaxed order is enough: ids differ because the increment is atomic, and no other data is
    // published through the counter.
    return "capture-job-" + std::to_string(next.fetch_add(1, std::memory_order_relaxed));
}

Concurrency::Task<std::optional<WindowTools::CGWindowInfo>> verifyWindowIdentity(WindowIdentity identity) {
    auto read = WorkspaceWindowServer::read("verify window identity",
                                            [identity] { return verifiedWindowInfo(identity); });
    co_return co_await std::move(read);
}

Concurrency::Task<WindowTools::CGWindowInfo> requireWindowIdentity(WindowIdentity identity) {
    auto verifying = verifyWindowIdentity(identity);
    auto info = co_await std::move(verifying);
    if (!info) {
        throw windowIDNotFound(identity.windowID);
    }
    co_return std::move(*info);
}

} // namespace Workspace::CaptureSupport
