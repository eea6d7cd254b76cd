#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include <cstdint>
#include <string>

namespace Workspace {

// What a one-line profile summary shows besides the name, read from the profile alone.
struct ProfileBriefSummary {
    // The profile's symbol, else "plus.circle.dashed".
    std::string symbolName;
    // The profile's colour, else the default symbol colour, else clear.
    SwiftUI::Color tintColor = SwiftUI::Color::clear();
    // Recorded windows of the layouts assigned to a desktop.
    std::int64_t windowCount = 0;
    // "0 window", "1 window", "3 windows".
    std::string windowCountText;
    // Modifier symbols then the key; empty without a shortcut.
    std::string shortcutText;
    bool showsFullModeMark = false;

    static ProfileBriefSummary of(const WorkspaceProfile& profile);
};

} // namespace Workspace
