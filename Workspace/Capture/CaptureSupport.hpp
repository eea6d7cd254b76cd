#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Capture/WindowIdentity.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <optional>
#include <source_location>
#include <type_traits>

namespace Workspace {
// Capture asks Accessibility with a short time-out, so one application that does not answer costs little.
inline constexpr float captureMessagingTimeout = 0.5f;
} // namespace Workspace

// Steps the live-window capture and the window operator share.
//
// Every awaited operation here and in the capture is first held in a named value and then awaited: this
// compiler destroys some temporaries of an awaited expression (a lambda with captures, say) twice.
namespace Workspace::CaptureSupport {

// One job on the worker thread of the process's application; its value or error comes back.
template <class F>
Concurrency::Task<std::invoke_result_t<F&>>
onWorkerThrowing(std::int32_t pid, F work, std::source_location location = std::source_location::current()) {
    auto worker = WindowTools::WorkerThreadManager::shared()->worker(pid);
    auto job = worker->enqueueAndWaitThrowing(Foundation::UUID(), 0, std::move(work), location);
    co_return co_await std::move(job);
}

// One job on the given worker thread, where a failed job (a stopped worker, a dropped item) only means no
// answer.
template <class F>
Concurrency::Task<std::optional<std::invoke_result_t<F&>>>
onWorker(std::shared_ptr<CoreSupport::WorkerThread> worker, F work) {
    try {
        auto job = worker->enqueueAndWait(Foundation::UUID(), 0, std::move(work));
        co_return co_await std::move(job);
    } catch (...) {
        co_return std::nullopt;
    }
}

// The same on the worker thread of the process's application.
template <class F>
Concurrency::Task<std::optional<std::invoke_result_t<F&>>> onWorker(std::int32_t pid, F work) {
    auto job = onWorker(WindowTools::WorkerThreadManager::shared()->worker(pid), std::move(work));
    co_return co_await std::move(job);
}

inline WorkspaceRestoreError windowIDNotFound(CGWindowID windowID) {
    return WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{windowID, ""});
}

// The identity check as the timed read "verify window identity": nothing when the window or its process
// launch is gone; the read's time-out and cancellation are thrown.
Concurrency::Task<std::optional<WindowTools::CGWindowInfo>> verifyWindowIdentity(WindowIdentity identity);
// The same, throwing `windowIDNotFound` when the identity no longer holds.
Concurrency::Task<WindowTools::CGWindowInfo> requireWindowIdentity(WindowIdentity identity);

} // namespace Workspace::CaptureSupport
