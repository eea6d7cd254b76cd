#include "Workspace/Capture/CaptureSupport.hpp"

#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"

namespace Workspace::CaptureSupport {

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
