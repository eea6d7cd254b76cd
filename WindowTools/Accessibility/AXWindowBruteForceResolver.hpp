#pragma once

#include "CoreSupport/LRUCache.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "WindowTools/Processes/PIDProcessIdentity.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace WindowTools {

// One launch of a process: a reused pid has another start time.
using AXWindowBruteForceProcessIdentity = PIDProcessIdentity;

// Finds the window elements an application does not list, by making elements from remote tokens, one element
// number after another, and remembers per process launch which number answered for which window, so later
// searches try those first, for the launches it used last (an ended launch is never asked for again, and a
// program that runs for weeks sees thousands). Its owner keeps one for its lifetime; safe to share between threads
// (the lock is held only for the map operations, never across an Accessibility call).
class AXWindowBruteForceResolver {
public:
    static constexpr float defaultMessagingTimeout = 0.5f;
    static constexpr double searchBudgetSeconds = 0.25;
    // Element numbers 0 to 0x7FFE are candidates.
    static constexpr std::uint64_t candidateLimit = 0x7FFF;
    // Launches remembered, the least recently used forgotten first.
    static constexpr long rememberedLaunchLimit = 64;

    AXWindowBruteForceResolver() = default;

    // The elements of the `target` windows that are not `known`, found within the search budget: the remembered
    // numbers first, then every candidate number in turn. With a resolver, what the search learns is remembered.
    static std::vector<AXUIElementRef> resolveMissingWindows(std::int32_t pid, const std::set<CGWindowID>& target,
                                                             const std::set<CGWindowID>& known,
                                                             AXWindowBruteForceResolver* resolver,
                                                             float messagingTimeout);

    // A copy of what is remembered for the launch; empty without one.
    std::unordered_map<CGWindowID, std::uint64_t>
    cachedElementIDs(const std::optional<AXWindowBruteForceProcessIdentity>& identity);
    void recordElementID(std::uint64_t elementID, CGWindowID windowID,
                         const std::optional<AXWindowBruteForceProcessIdentity>& identity);
    void forgetElementID(CGWindowID windowID, const std::optional<AXWindowBruteForceProcessIdentity>& identity);

private:
    // Held over a read and the write back, so that two records of one launch do not lose one.
    std::mutex lock_;
    CoreSupport::LRUCache<AXWindowBruteForceProcessIdentity, std::unordered_map<CGWindowID, std::uint64_t>>
        elementIDsByProcess_{rememberedLaunchLimit};
};

} // namespace WindowTools
