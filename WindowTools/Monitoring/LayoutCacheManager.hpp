#pragma once

#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace WindowTools {

// Window frames remembered per display: this run's frames by window number, and stored guesses by a caller's key
// that survive restarts (in the user-defaults suite named by the display number, key "heuristicCache"). Meant for
// one thread.
class LayoutCacheManager {
public:
    using HeuristicCache = std::map<std::string, CGRect>;

    // The manager of the screen's display, made and registered on first request.
    static std::shared_ptr<LayoutCacheManager> manager(const NSScreen& screen);
    // Empties the stored guesses of every connected screen's manager, and this run's frames too when asked.
    static void resetAll(bool clearingRuntimeCache);
    // Tests: forgets every registered manager.
    static void removeAllManagersForTesting();

    explicit LayoutCacheManager(const NSScreen& screen);

    // This run's frame of the window, else (when asked) the stored guess for `key` on this display.
    std::optional<CGRect> frame(std::uint32_t windowNumber, const std::string& key, bool useHeuristic);
    // Remembers the frame for the window and as the guess for `key`; an unchanged guess is not written again.
    void setFrame(const CGRect& frame, std::uint32_t windowNumber, const std::string& key);

    std::uint32_t displayID() const { return displayID_; }
    // "<key>-<display number>".
    std::string heuristicKey(const std::string& key) const;

private:
    std::uint32_t displayID_;
    std::shared_ptr<Foundation::UserDefaults> cacheDefaults_;
    std::shared_ptr<CoreSupport::UserDefaultsDataSyncer<HeuristicCache>> heuristicCache_;
    std::map<std::uint32_t, CGRect> runtimeCache_;
};

} // namespace WindowTools
