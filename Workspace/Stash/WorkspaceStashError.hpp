/*
 * Carries the reason as an exception whose case callers can branch on without reading its text.
 */
#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <cstddef>
#include <functional>

namespace Workspace {

// Why a stash or a resume did not happen. Compared and hashed by case.
class WorkspaceStashError : public Foundation::Error {
public:
    enum class Case {
        storeUnavailable,
        operationInProgress,
        permissionDenied,
        noRecordableWindows,
        captureFailed,
        noStashedWorkspace,
        noOnlineDisplay,
        cancelled,
    };

    explicit WorkspaceStashError(Case value);

    Case value() const { return value_; }

    // The message takes no part, so two errors of one case are equal even if their texts were made
    // in different languages.
    friend bool operator==(const WorkspaceStashError& a, const WorkspaceStashError& b) { return a.value_ == b.value_; }

private:
    Case value_;
};

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceStashError> {
    std::size_t operator()(const Workspace::WorkspaceStashError& error) const noexcept {
        // Hashes exactly what == compares, which keeps the error usable as a key in unordered
        // containers.
        return std::hash<int>{}(static_cast<int>(error.value()));
    }
};
