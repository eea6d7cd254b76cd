/*
 * Turns a caught restore exception into a decision for the controller and a text for its log. Both
 * functions rethrow the pointer to recover the exception's type, so it must not be null.
 */
#include "Workspace/Controller/WorkspaceRestoreFailures.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

namespace Workspace {

RestoreFailureKind classifyRestoreFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const WorkspaceRestoreError& error) {
        // A cancelled restore and a cancelled task arrive as different exception types but get the
        // same answer.
        if (error.as<WorkspaceRestoreError::Cancelled>()) {
            return RestoreFailureKind::cancelled;
        }
        if (error.as<WorkspaceRestoreError::RestoreInProgress>()) {
            return RestoreFailureKind::inProgress;
        }
        return RestoreFailureKind::other;
    } catch (const Concurrency::CancellationError&) {
        return RestoreFailureKind::cancelled;
    } catch (...) {
        return RestoreFailureKind::other;
    }
}

std::string restoreFailureDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const WorkspaceRestoreError& error) {
        // Restore errors are matched first, so the log gets their own description.
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace Workspace
