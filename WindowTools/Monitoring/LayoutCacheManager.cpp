/*
 * Remembers window frames for each display in two layers: a map in memory by window number, and a
 * map in user defaults by a caller's key. `setFrame` updates both, while `frame` looks in memory
 * first and falls back to the stored guess only on request. The registry of managers is guarded by
 * a mutex, but the maps inside a manager are not.
 */
#include "WindowTools/Monitoring/LayoutCacheManager.hpp"

#include "Platform/CoreGraphics/Types/CGGeometryCoding.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <mutex>

namespace WindowTools {

namespace {

std::mutex& managersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::uint32_t, std::shared_ptr<LayoutCacheManager>>& managers() {
    static std::map<std::uint32_t, std::shared_ptr<LayoutCacheManager>> registry;
    return registry;
}

} // namespace

std::shared_ptr<LayoutCacheManager> LayoutCacheManager::manager(const NSScreen& screen) {
    auto id = WindowTools::displayID(screen);
    std::lock_guard lock(managersMutex());
    // Indexing adds a null entry for a new display number. It is filled under the same lock, so
    // two callers cannot each make a manager for one display.
    auto& manager = managers()[id];
    if (!manager) {
        manager = std::make_shared<LayoutCacheManager>(screen);
    }
    return manager;
}

void LayoutCacheManager::resetAll(bool clearingRuntimeCache) {
    for (const auto& screen : NSScreen::screens()) {
        // This makes a missing manager, so guesses stored by an earlier run are emptied too.
        auto cache = manager(*screen);
        cache->heuristicCache_->setValue({});
        if (clearingRuntimeCache) {
            cache->runtimeCache_.clear();
        }
    }
}

void LayoutCacheManager::removeAllManagersForTesting() {
    // Declared before the lock and so destroyed after it: the registry's references are dropped
    // once the mutex is free.
    std::map<std::uint32_t, std::shared_ptr<LayoutCacheManager>> released;
    std::lock_guard lock(managersMutex());
    released.swap(managers());
}

LayoutCacheManager::LayoutCacheManager(const NSScreen& screen)
    : displayID_(WindowTools::displayID(screen)),
      cacheDefaults_(Foundation::UserDefaults::suite(std::to_string(displayID_))),
      heuristicCache_(CoreSupport::UserDefaultsDataSyncer<HeuristicCache>::make({}, cacheDefaults_, "heuristicCache")) {}

std::string LayoutCacheManager::heuristicKey(const std::string& key) const {
    return key + "-" + std::to_string(displayID_);
}

std::optional<CGRect> LayoutCacheManager::frame(std::uint32_t windowNumber, const std::string& key, bool useHeuristic) {
    if (auto found = runtimeCache_.find(windowNumber); found != runtimeCache_.end()) {
        return found->second;
    }
    if (!useHeuristic) {
        return std::nullopt;
    }
    auto stored = heuristicCache_->value();
    if (auto found = stored.find(heuristicKey(key)); found != stored.end()) {
        return found->second;
    }
    return std::nullopt;
}

void LayoutCacheManager::setFrame(const CGRect& frame, std::uint32_t windowNumber, const std::string& key) {
    runtimeCache_[windowNumber] = frame;
    auto stored = heuristicCache_->value();
    auto name = heuristicKey(key);
    if (auto found = stored.find(name); found != stored.end() && CGRectEqualToRect(found->second, frame)) {
        return;
    }
    stored[name] = frame;
    heuristicCache_->setValue(std::move(stored));
}

} // namespace WindowTools
