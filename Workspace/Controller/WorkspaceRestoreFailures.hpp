#pragma once

#include <exception>
#include <string>

namespace Workspace {

// How the controller's callers of a restore treat its failure: a cancelled restore and one refused because another
// runs are expected and stay quiet; the rest are logged.
enum class RestoreFailureKind { cancelled, inProgress, other };

RestoreFailureKind classifyRestoreFailure(const std::exception_ptr& failure);
// The failure's description for the log.
std::string restoreFailureDescription(const std::exception_ptr& failure);

} // namespace Workspace
