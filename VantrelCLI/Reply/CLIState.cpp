/*
 * Looks up a group in an observed state by canonical text equality, so equivalent spellings of an
 * identifier match.
 */
#include "VantrelCLI/Reply/CLIState.hpp"

#include <algorithm>

namespace VantrelCLI {

bool CLIState::containsGroup(const std::optional<std::string>& id) const {
    if (!id) {
        return false;
    }
    return std::any_of(groups.begin(), groups.end(),
                       [&](const CLIGroup& group) { return canonicallyEqual(group.id, *id); });
}

} // namespace VantrelCLI
