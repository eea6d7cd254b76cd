#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include <string>
#include <variant>

namespace Workspace {

// How the create/update flow ended when it reports: the profile it stored, or the message of the failure.
struct WorkspaceCUResult {
    struct Saved {
        WorkspaceProfile profile;
        friend bool operator==(const Saved&, const Saved&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    static WorkspaceCUResult saved(WorkspaceProfile profile) { return {Saved{std::move(profile)}}; }
    static WorkspaceCUResult failed(std::string message) { return {Failed{std::move(message)}}; }

    std::variant<Saved, Failed> value;

    friend bool operator==(const WorkspaceCUResult&, const WorkspaceCUResult&) = default;
};

} // namespace Workspace
