#pragma once

#include "Platform/Foundation/Values/Date.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// A recorded window of a profile, as the stash names it.
struct StashedProfileWindow {
    Foundation::UUID profileID;
    Foundation::UUID snapshotUUID;
    friend auto operator<=>(const StashedProfileWindow&, const StashedProfileWindow&) = default;
};

// The workspace put away by a stash, with the user's note and when it was put away.
struct StashedWorkspace {
    WorkspaceProfile profile;
    std::string note;
    Foundation::Date stashedAt;
    // For each stashed window (by its `uuid`), the recorded windows of profiles that the same live window stood for
    // when the stash was made: the window a resume brings back stands for them again, whatever identities their
    // recordings gave them. Empty in stashes written before it was kept.
    std::map<Foundation::UUID, std::vector<StashedProfileWindow>> profileWindows{};

    // The note without white space and line breaks at either end.
    std::string trimmedNote() const;
    // The note's first line that is not blank, trimmed; nothing for a blank note.
    std::optional<std::string> noteFirstLine() const;
    // What a resume would bring back: the windows of layouts placed on a desktop of the profile, and the desktops
    // a restore of the profile takes.
    std::int64_t windowCount() const;
    std::int64_t desktopCount() const;
    // "3 windows, 2 desktops", from the module's string table.
    std::string summaryText() const;
    // The name proposed for a profile made from the stash: the start of the note, else what its applications are
    // for, else "Stashed Workspace".
    std::string suggestedProfileName() const;

    friend bool operator==(const StashedWorkspace&, const StashedWorkspace&) = default;
};

// "profile", "note" and "stashedAt" are all required; "profileWindows" is read when it reads, and unknown members
// are ignored.
void to_json(nlohmann::json& json, const StashedWorkspace& stash);
void from_json(const nlohmann::json& json, StashedWorkspace& stash);

} // namespace Workspace

template <> struct std::hash<Workspace::StashedWorkspace> {
    std::size_t operator()(const Workspace::StashedWorkspace& stash) const noexcept;
};
