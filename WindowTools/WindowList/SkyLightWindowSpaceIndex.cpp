/*
 * Answers which desktop a window is on by asking the window server for each desktop's windows and
 * inverting the result into a map. Lookups filter a copy of that map, which is kept for a short
 * time under a lock, so a burst of lookups costs one round of queries.
 */
#include "WindowTools/WindowList/SkyLightWindowSpaceIndex.hpp"

#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <set>

namespace WindowTools {

SkyLightWindowSpaceIndex& SkyLightWindowSpaceIndex::shared() {
    static SkyLightWindowSpaceIndex index;
    return index;
}

std::optional<std::uint64_t> SkyLightWindowSpaceIndex::spaceID(CGWindowID window) {
    auto found = shared().spaceIDs({window});
    auto entry = found.find(window);
    return entry == found.end() ? std::nullopt : std::optional<std::uint64_t>(entry->second);
}

std::unordered_map<CGWindowID, std::uint64_t> SkyLightWindowSpaceIndex::spaceIDs(const std::vector<CGWindowID>& windows) {
    if (windows.empty()) {
        return {};
    }
    std::set<CGWindowID> wanted(windows.begin(), windows.end());
    auto index = currentIndex();
    std::unordered_map<CGWindowID, std::uint64_t> result;
    for (CGWindowID window : wanted) {
        if (auto found = index.find(window); found != index.end()) {
            result.emplace(window, found->second);
        }
    }
    return result;
}

// The map is returned by value while the lock is held, so the caller can read its copy during a
// later rebuild.
std::unordered_map<CGWindowID, std::uint64_t> SkyLightWindowSpaceIndex::currentIndex() {
    std::lock_guard lock(lock_);
    // A clock set backwards gives a negative age, which counts as fresh too.
    if (Foundation::Date::now() - cachedAt_ < cacheDuration) {
        return windowToSpaceID_;
    }
    // Starting from an empty map drops windows that have closed since the last rebuild.
    std::unordered_map<CGWindowID, std::uint64_t> rebuilt;
    for (auto space : SkyLightUtils::allSpaceIDs()) {
        auto windows = SkyLightUtils::windowIDs({space}, 0, CGSCopyWindowsOptions::flag2, 0, 0);
        // An unreadable desktop is skipped; windows found only there are absent until the next
        // rebuild.
        if (!windows) {
            continue;
        }
        for (CGWindowID window : *windows) {
            rebuilt[window] = space;
        }
    }
    windowToSpaceID_ = std::move(rebuilt);
    // Stamped after the queries, so a slow rebuild does not use up its own 0.1 s.
    cachedAt_ = Foundation::Date::now();
    return windowToSpaceID_;
}

} // namespace WindowTools
