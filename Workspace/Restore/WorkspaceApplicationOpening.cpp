#include "Workspace/Restore/WorkspaceApplicationOpening.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"

#include <exception>
#include <memory>

namespace Workspace {

Concurrency::Task<void> openApplicationInBackground(std::string path) {
    auto url = Foundation::URL::fileURLWithPath(path, true);
    auto opening = Concurrency::withCheckedContinuation<void>(
        [url](Concurrency::CheckedContinuation<void> continuation) {
            NSWorkspaceOpenConfiguration configuration;
            configuration.activates = false;
            NSWorkspace::sharedWorkspace().openApplicationAtURL(
                url, configuration,
                [continuation](std::shared_ptr<NSRunningApplication>, std::optional<Foundation::CocoaError> error) {
                    if (error) {
                        continuation.resume(std::make_exception_ptr(*error));
                    } else {
                        continuation.resume();
                    }
                });
        },
        "openApplicationInBackground");
    co_await std::move(opening);
}

} // namespace Workspace
