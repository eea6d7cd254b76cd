#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WindowTools {

// Every display's desktops as last read from the window server, kept for 5 s. Anything that can change the
// desktops (the active desktop, the screen parameters, sleep) empties it and schedules one re-read 180 ms after
// the last such trigger. Code that acts on the window system reads fresh; views accept a cached answer.
// Callable from any thread.
class DisplaySpacesCache : public std::enable_shared_from_this<DisplaySpacesCache> {
public:
    using Reader = std::function<std::vector<DisplaySpaces>()>;

    static constexpr double cacheDuration = 5.0;
    static constexpr Concurrency::Duration spaceChangeRefreshDelay = Concurrency::milliseconds(180);

    // Created on first use, never released.
    static DisplaySpacesCache& shared();
    // A cache of its own over `reader` (the window server's table by default); it subscribes to its triggers on
    // the main thread.
    static std::shared_ptr<DisplaySpacesCache> make(Reader reader = nullptr);

    // Reads the window server now and stores the answer; a failed read is logged, answers an empty list and
    // leaves the cache as it was.
    std::vector<DisplaySpaces> refreshNow();
    void invalidate();
    // Replaces any pending refresh with one after `delay`.
    void scheduleRefresh(Concurrency::Duration delay);
    // Drops a refresh still waiting and waits for one under way, so none runs after this returns.
    void cancelPendingRefresh();
    std::vector<DisplaySpaces> allDisplaySpaces(bool useCache);
    std::optional<DisplaySpace> currentDisplaySpace(const std::string& displayIdentifier, bool useCache);
    // Tries the cache first.
    std::optional<DisplaySpaces> displaySpaces(const std::string& displayIdentifier);

private:
    struct Private {};

public:
    DisplaySpacesCache(Private, Reader reader);

private:
    bool isValidLocked() const;
    void subscribeToTriggers();

    Foundation::DispatchQueue refreshQueue_{"app.vantrel.display-spaces-cache.refresh",
                                            Foundation::QualityOfService::userInitiated};
    Reader reader_;
    mutable std::recursive_mutex lock_;
    std::optional<std::vector<DisplaySpaces>> allDisplaySpaces_;
    std::map<std::string, DisplaySpaces> displaySpacesByIdentifier_;
    std::map<std::string, DisplaySpace> currentDisplaySpaceByIdentifier_;
    // Seconds since 1970; 0 when empty.
    double cachedDate_ = 0;
    std::shared_ptr<Foundation::DispatchWorkItem> pendingRefresh_;
    std::shared_ptr<void> subscriptions_;
};

// One ordinary desktop in the numbered list of every display's desktops.
struct SpaceItem {
    std::int64_t spaceIndex = 0;
    std::string displayName;

    std::int64_t id() const { return spaceIndex; }
    friend bool operator==(const SpaceItem&, const SpaceItem&) = default;
};

// The screen questions, answered through the shared cache.
std::optional<DisplaySpace> currentDisplaySpace(const NSScreen& screen, bool useCache = true);
inline std::optional<DisplaySpace> freshCurrentDisplaySpace(const NSScreen& screen) {
    return currentDisplaySpace(screen, false);
}
std::optional<DisplaySpaces> displaySpaces(const NSScreen& screen);
std::vector<DisplaySpaces> allDisplaySpaces(bool useCache);
std::vector<NumberedDisplaySpace> screenCurrentSpaces(bool useCache);
std::optional<std::string> spaceUUID(std::uint64_t spaceID);
std::optional<std::uint64_t> spaceID(const std::string& spaceUUID);
std::optional<std::pair<std::shared_ptr<NSScreen>, DisplaySpace>> screenAndSpace(const std::string& spaceUUID);
// Empties the shared cache and schedules its re-read.
void invalidateDisplaySpacesCache();
// "#Desktop n - (display)" for every ordinary desktop, numbered across displays.
std::vector<SpaceItem> spaceItems();
// The same over a cache of one's own.
std::vector<SpaceItem> spaceItems(DisplaySpacesCache& cache);

} // namespace WindowTools

template <> struct std::hash<WindowTools::SpaceItem> {
    std::size_t operator()(const WindowTools::SpaceItem& item) const noexcept;
};
