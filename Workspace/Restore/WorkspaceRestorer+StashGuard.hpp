#pragma once

#include "Workspace/Restore/WorkspaceRestorer.hpp"

namespace Workspace {

template <class Operation>
Concurrency::Task<Concurrency::TaskResultOf<Operation>> WorkspaceRestorer::runStashOperation(Operation operation) {
    using Result = Concurrency::TaskResultOf<Operation>;
    beginStashOperation();
    auto running = RestorerDetail::outcomeOf(operation);
    auto outcome = co_await std::move(running);
    notifyRestoreDidFinish();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace Workspace
