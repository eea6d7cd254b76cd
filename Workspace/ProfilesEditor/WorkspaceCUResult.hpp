#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include <optional>
#include <string>
#include <variant>

namespace Workspace {

// How the create/update flow ended when it reports: the profile it recorded, or the message of the failure. A
// recorded profile the store could only keep in memory carries the message that says so.
struct WorkspaceCUResult {
    struct Saved {
        WorkspaceProfile profile;
        std::optional<std::string> notStoredMessage;
        friend bool operator==(const Saved&, const Saved&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    static WorkspaceCUResult saved(WorkspaceProfile profile, std::optional<std::string> notStoredMessage = std::nullopt) {
        return {Saved{std::move(profile), std::move(notStoredMessage)}};
    }
    static WorkspaceCUResult failed(std::string message) { return {Failed{std::move(message)}}; }

    std::variant<Saved, Failed> value;

    friend bool operator==(const WorkspaceCUResult&, const WorkspaceCUResult&) = default;
};

} // namespace Workspace
