#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Workspace {

// A running application the stash offers to quit; identified by its bundle identifier.
struct StashQuitCandidate {
    static constexpr std::string_view finderBundleIdentifier = "com.apple.finder";

    std::string bundleIdentifier;
    std::string localizedName;
    // For its icon.
    std::optional<Foundation::URL> bundleURL;

    const std::string& id() const { return bundleIdentifier; }
    // Finder is never quit; a stash closes its windows instead.
    bool isFinder() const { return bundleIdentifier == finderBundleIdentifier; }

    friend bool operator==(const StashQuitCandidate&, const StashQuitCandidate&) = default;
};

} // namespace Workspace

template <> struct std::hash<Workspace::StashQuitCandidate> {
    std::size_t operator()(const Workspace::StashQuitCandidate& candidate) const noexcept;
};
