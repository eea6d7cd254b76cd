#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"

#include <exception>
#include <memory>

namespace Workspace {

class WorkspaceStore;

// How the controller's callers of a restore treat its failure: a cancelled restore and one refused because
// another runs are expected and stay quiet; the rest are logged.
enum class RestoreFailureKind { cancelled, inProgress, other };

RestoreFailureKind classifyRestoreFailure(const std::exception_ptr& failure);

// Restores a profile for a user's request (a shortcut, a menu item): the result is not used, expected
// refusals stay quiet and other failures are logged under `context`.
Concurrency::Task<void> restoreProfileForUserRequest(std::shared_ptr<WorkspaceStore> store,
                                                     Foundation::UUID profileID, const char* context);

} // namespace Workspace
