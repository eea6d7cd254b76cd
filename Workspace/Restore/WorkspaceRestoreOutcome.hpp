#pragma once

#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <memory>
#include <variant>

namespace Workspace {

struct WorkspaceRestoreResult;

// How one restore ended: with its result, or with the error that stopped it.
class WorkspaceRestoreOutcome {
public:
    static WorkspaceRestoreOutcome success(std::shared_ptr<const WorkspaceRestoreResult> result) {
        return WorkspaceRestoreOutcome(std::move(result));
    }
    static WorkspaceRestoreOutcome failure(WorkspaceRestoreError error) { return WorkspaceRestoreOutcome(std::move(error)); }

    // Nothing for a failure.
    const WorkspaceRestoreResult* result() const {
        const auto* result = std::get_if<std::shared_ptr<const WorkspaceRestoreResult>>(&value_);
        return result ? result->get() : nullptr;
    }
    // Nothing for a success.
    const WorkspaceRestoreError* error() const { return std::get_if<WorkspaceRestoreError>(&value_); }

private:
    explicit WorkspaceRestoreOutcome(std::variant<std::shared_ptr<const WorkspaceRestoreResult>, WorkspaceRestoreError> value)
        : value_(std::move(value)) {}
    std::variant<std::shared_ptr<const WorkspaceRestoreResult>, WorkspaceRestoreError> value_;
};

} // namespace Workspace
