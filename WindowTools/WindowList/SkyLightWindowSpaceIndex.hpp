#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace WindowTools {

// Which desktop each window is on, from an index of every desktop's windows that is rebuilt at most every 0.1 s.
// A window on several desktops maps to the last of them in the desktop order. Callers that arrive during a rebuild
// wait for it and share its answer.
class SkyLightWindowSpaceIndex {
public:
    static SkyLightWindowSpaceIndex& shared();

    static std::optional<std::uint64_t> spaceID(CGWindowID window);
    // Only the windows the index holds.
    std::unordered_map<CGWindowID, std::uint64_t> spaceIDs(const std::vector<CGWindowID>& windows);
    std::unordered_map<CGWindowID, std::uint64_t> currentIndex();

    static constexpr double cacheDuration = 0.1;

    SkyLightWindowSpaceIndex() = default;

private:
    std::mutex lock_;
    // Time zero of 1970 at first, so the first read rebuilds.
    Foundation::Date cachedAt_ = Foundation::Date::fromTimeIntervalSince1970(0);
    std::unordered_map<CGWindowID, std::uint64_t> windowToSpaceID_;
};

} // namespace WindowTools
