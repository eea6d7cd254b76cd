#include "Workspace/Stash/StashQuitCandidate.hpp"

#include "WindowTools/Support/Hasher.hpp"

std::size_t std::hash<Workspace::StashQuitCandidate>::operator()(
    const Workspace::StashQuitCandidate& candidate) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(candidate.bundleIdentifier);
    hasher.combine(candidate.localizedName);
    hasher.combine(candidate.bundleURL.has_value());
    if (candidate.bundleURL) {
        hasher.combine(candidate.bundleURL->absoluteString());
    }
    return hasher.finalize();
}
