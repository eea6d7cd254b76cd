#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "WindowTools/Accessibility/AXWindowBruteForceResolver.hpp"
#include "WindowTools/Accessibility/AXWindowInventory.hpp"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace WindowTools {

// The complete window inventory of an application element; nothing when its pid cannot be had. Every element it
// touches gets `messagingTimeout` before its first call. Blocks the calling thread for the Accessibility calls
// (each bounded by the timeout) and for the search budget.
std::optional<AXWindowInventory> bruteForceWindowInventory(const AXUIElementRef& application,
                                                           AXWindowBruteForceResolver* resolver,
                                                           const std::optional<std::set<CGWindowID>>& filter,
                                                           float messagingTimeout);

// The same on the application's worker thread; the caller is suspended meanwhile. Nothing, without touching a
// worker, when the pid cannot be had; nothing when the worker run fails.
Concurrency::Task<std::optional<AXWindowInventory>>
bruteForceWindowInventoryOnWorker(AXUIElementRef application, std::shared_ptr<AXWindowBruteForceResolver> resolver,
                                  std::optional<std::set<CGWindowID>> filter, float messagingTimeout);
Concurrency::Task<std::optional<std::vector<AXUIElementRef>>>
bruteForceAllWindowsOnWorker(AXUIElementRef application, std::shared_ptr<AXWindowBruteForceResolver> resolver,
                             std::optional<std::set<CGWindowID>> filter, float messagingTimeout);

// The window server's window numbers of a process: its ordinary windows on every desktop.
std::optional<std::set<CGWindowID>> queryProcessWindowIDs(std::int32_t pid);

} // namespace WindowTools
