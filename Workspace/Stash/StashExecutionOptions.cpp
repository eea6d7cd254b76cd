#include "Workspace/Stash/StashExecutionOptions.hpp"

#include "WindowTools/Support/Hasher.hpp"

std::size_t std::hash<Workspace::StashExecutionOptions>::operator()(
    const Workspace::StashExecutionOptions& options) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(options.targetBundleIdentifiers.size());
    for (const auto& identifier : options.targetBundleIdentifiers) {
        hasher.combine(identifier);
    }
    hasher.combine(options.reduceDesktopsToSingle);
    hasher.combine(options.note);
    return hasher.finalize();
}
