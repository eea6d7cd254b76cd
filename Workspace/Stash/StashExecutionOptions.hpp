#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace Workspace {

// What the user chose for one stash.
struct StashExecutionOptions {
    // The applications to quit once the workspace is stashed.
    std::set<std::string> targetBundleIdentifiers;
    // Leave each display with one desktop.
    bool reduceDesktopsToSingle = false;
    std::string note;

    friend bool operator==(const StashExecutionOptions&, const StashExecutionOptions&) = default;
};

} // namespace Workspace

template <> struct std::hash<Workspace::StashExecutionOptions> {
    std::size_t operator()(const Workspace::StashExecutionOptions& options) const noexcept;
};
