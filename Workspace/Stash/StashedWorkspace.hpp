#pragma once

#include "Platform/Foundation/Values/Date.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace Workspace {

// The workspace put away by a stash, with the user's note and when it was put away.
struct StashedWorkspace {
    WorkspaceProfile profile;
    std::string note;
    Foundation::Date stashedAt;

    // The note's first line that is not blank, trimmed; nothing for a blank note.
    std::optional<std::string> noteFirstLine() const;
    // The name proposed for a profile made from the stash: the start of the note, else what its applications are
    // for, else "Stashed Workspace".
    std::string suggestedProfileName() const;

    friend bool operator==(const StashedWorkspace&, const StashedWorkspace&) = default;
};

// "profile", "note" and "stashedAt" are all required; unknown members are ignored.
void to_json(nlohmann::json& json, const StashedWorkspace& stash);
void from_json(const nlohmann::json& json, StashedWorkspace& stash);

} // namespace Workspace
