/*
 * Searches a captured snapshot for displays and regular desktops by scanning its lists in order,
 * and formats a display for the log.
 */
#include "SpaceContinuity/Records/SpaceContinuitySnapshot.hpp"

#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

namespace SpaceContinuity {

// Returns copies, so the result stays valid after the snapshot is gone.
std::vector<WindowTools::DisplaySpace> SpaceContinuitySnapshot::Display::regularDesktops() const {
    std::vector<WindowTools::DisplaySpace> regular;
    for (const auto& space : spaces) {
        if (space.type == 0) {
            regular.push_back(space);
        }
    }
    return regular;
}

std::optional<std::pair<WindowTools::DisplaySpace, std::int64_t>>
SpaceContinuitySnapshot::Display::regularDesktop(const std::string& spaceUUID) const {
    std::int64_t index = 0;
    for (const auto& space : spaces) {
        if (space.type != 0) {
            continue;
        }
        if (space.uuid() == spaceUUID) {
            return std::make_pair(space, index);
        }
        // Only Spaces of type 0 advance the index, which keeps it equal to the position in
        // regularDesktops(): with types 0, 4, 0 the last Space has index 1.
        ++index;
    }
    return std::nullopt;
}

std::string SpaceContinuitySnapshot::Display::description() const {
    return displayIdentifier + " current:" + currentSpaceUUID + " size:" + LogItems::size(visibleSize) +
           " spaces:" + LogItems::spaces(spaces);
}

// The pointer leads into displays, so it holds only while the snapshot lives and that list is
// unchanged; null when nothing matches.
const SpaceContinuitySnapshot::Display*
SpaceContinuitySnapshot::display(const std::string& displayIdentifier) const {
    for (const auto& entry : displays) {
        if (entry.displayIdentifier == displayIdentifier) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace SpaceContinuity
