/*
 * Keeps the last table of displays and desktops in memory and answers lookups from it, so that
 * repeated questions need not go back to the window server. refreshNow fills the list and the two
 * maps by identifier together, invalidate empties them, and the queries fall back to refreshNow
 * when the stored answer is too old or not wanted. Changes of screens or active desktop, and sleep
 * events, empty the store and schedule a delayed read. lock_ guards the stored state, while the
 * reader itself runs outside it.
 */
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/MainThread.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "WindowTools/Monitoring/SleepEventPublisher.hpp"
#include "WindowTools/Support/Hasher.hpp"

#include <exception>
#include <utility>

namespace WindowTools {

namespace {

double nowSince1970() { return Concurrency::WallClock::nowUnixSeconds(); }

// The three trigger subscriptions; they end with the cache.
struct Triggers {
    Foundation::NotificationCenter::ObserverToken screenParameters;
    Foundation::NotificationCenter::ObserverToken activeSpace;
    Combine::AnyCancellable sleep;

    Triggers(Foundation::NotificationCenter::ObserverToken screen, Foundation::NotificationCenter::ObserverToken space,
             Combine::AnyCancellable sleeping)
        : screenParameters(screen), activeSpace(space), sleep(std::move(sleeping)) {}
    // Each token goes back to the centre that issued it: screen parameters come from the default
    // centre, the active desktop from the workspace centre. The sleep subscription ends by its own
    // destructor.
    ~Triggers() {
        Foundation::NotificationCenter::defaultCenter().removeObserver(screenParameters);
        Foundation::NotificationCenter::workspaceCenter().removeObserver(activeSpace);
    }
};

} // namespace

DisplaySpacesCache& DisplaySpacesCache::shared() {
    static std::shared_ptr<DisplaySpacesCache> instance = make();
    return *instance;
}

std::shared_ptr<DisplaySpacesCache> DisplaySpacesCache::make(Reader reader) {
    // A null reader falls back to decodeManagedDisplaySpaces. Subscribing waits until make_shared
    // has finished, because weak_from_this yields nothing inside the constructor, and the weak
    // pointer lets the main-thread task do nothing if the cache is already gone.
    auto cache = std::make_shared<DisplaySpacesCache>(Private{}, reader ? std::move(reader) : Reader(decodeManagedDisplaySpaces));
    CoreSupport::runOnMain([weak = std::weak_ptr(cache)] {
        if (auto strong = weak.lock()) {
            strong->subscribeToTriggers();
        }
    });
    return cache;
}

// The object has to be owned by a shared_ptr, as make arranges; otherwise weak_from_this is empty
// and scheduled refreshes do nothing.
DisplaySpacesCache::DisplaySpacesCache(Private, Reader reader) : reader_(std::move(reader)) {}

void DisplaySpacesCache::subscribeToTriggers() {
    std::weak_ptr<DisplaySpacesCache> weak = weak_from_this();
    // Holds the cache weakly, since the cache owns the subscriptions that own this closure and a
    // strong pointer would keep both alive for good. Emptying first makes cached queries during
    // the delay read afresh; the delayed read then replaces whatever they stored while the change
    // was settling.
    auto trigger = [weak] {
        if (auto cache = weak.lock()) {
            cache->invalidate();
            cache->scheduleRefresh(spaceChangeRefreshDelay);
        }
    };
    auto screen = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSApplicationDidChangeScreenParametersNotification, nullptr, [trigger](const auto&) { trigger(); });
    auto space = Foundation::NotificationCenter::workspaceCenter().addObserver(
        NSWorkspaceActiveSpaceDidChangeNotification, nullptr, [trigger](const auto&) { trigger(); });
    auto sleep = SleepEventPublisher(Combine::ExecutorScheduler::mainActor()).sink([trigger] { trigger(); });
    auto triggers = std::make_shared<Triggers>(screen, space, std::move(sleep));
    std::lock_guard lock(lock_);
    // Stored as shared_ptr<void>, which still runs the Triggers destructor, so the observers are
    // removed when the cache dies.
    subscriptions_ = std::move(triggers);
}

std::vector<DisplaySpaces> DisplaySpacesCache::refreshNow() {
    std::vector<DisplaySpaces> list;
    try {
        // Runs before the lock is taken, so a slow read does not block other threads' lookups. If
        // it throws, the return below comes before any stored state is touched.
        list = reader_();
    } catch (const std::exception& error) {
        CoreSupport::Logger::error(error.what());
        return {};
    }
    std::lock_guard lock(lock_);
    displaySpacesByIdentifier_.clear();
    currentDisplaySpaceByIdentifier_.clear();
    for (const auto& entry : list) {
        // Should an identifier occur twice, the later entry wins in the maps, while the list keeps
        // both.
        displaySpacesByIdentifier_.insert_or_assign(entry.displayIdentifier, entry);
        currentDisplaySpaceByIdentifier_.insert_or_assign(entry.displayIdentifier, entry.currentSpace);
    }
    allDisplaySpaces_ = list;
    cachedDate_ = nowSince1970();
    return list;
}

void DisplaySpacesCache::invalidate() {
    std::lock_guard lock(lock_);
    cachedDate_ = 0;
    allDisplaySpaces_.reset();
    displaySpacesByIdentifier_.clear();
    currentDisplaySpaceByIdentifier_.clear();
}

void DisplaySpacesCache::scheduleRefresh(Concurrency::Duration delay) {
    // The work item holds the cache weakly, so a waiting refresh does not prolong its life.
    auto item = std::make_shared<Foundation::DispatchWorkItem>([weak = weak_from_this()] {
        if (auto cache = weak.lock()) {
            cache->refreshNow();
        }
    });
    {
        std::lock_guard lock(lock_);
        // Cancelling and replacing under one lock leaves a single refresh waiting after a burst:
        // triggers at 0 ms and 100 ms with a 180 ms delay give one read, at about 280 ms.
        if (pendingRefresh_) {
            pendingRefresh_->cancel();
        }
        pendingRefresh_ = item;
    }
    refreshQueue_.asyncAfter(Foundation::DispatchTime::now() + delay, item);
}

void DisplaySpacesCache::cancelPendingRefresh() {
    std::shared_ptr<Foundation::DispatchWorkItem> pending;
    {
        std::lock_guard lock(lock_);
        pending = std::exchange(pendingRefresh_, nullptr);
    }
    if (pending) {
        pending->cancel();
    }
    // An empty block run synchronously on the refresh queue returns once a refresh already under
    // way has finished. lock_ must be free here, because that refresh needs it to store its list
    // and both sides would otherwise wait for ever.
    refreshQueue_.sync([] {});
}

// The caller must hold lock_. A list stored at second 100 is valid at 104.9 and stale at 105, as
// the comparison is strict.
bool DisplaySpacesCache::isValidLocked() const {
    return allDisplaySpaces_ && nowSince1970() - cachedDate_ < cacheDuration;
}

std::vector<DisplaySpaces> DisplaySpacesCache::allDisplaySpaces(bool useCache) {
    if (useCache) {
        std::lock_guard lock(lock_);
        // An empty list counts as a miss here even while it is fresh, so the table is read again.
        if (isValidLocked() && !allDisplaySpaces_->empty()) {
            return *allDisplaySpaces_;
        }
    }
    return refreshNow();
}

std::optional<DisplaySpace> DisplaySpacesCache::currentDisplaySpace(const std::string& displayIdentifier,
                                                                    bool useCache) {
    if (useCache) {
        std::lock_guard lock(lock_);
        if (isValidLocked()) {
            auto found = currentDisplaySpaceByIdentifier_.find(displayIdentifier);
            // A valid cache is taken as complete: an unknown identifier answers nothing, without a
            // new read.
            return found == currentDisplaySpaceByIdentifier_.end() ? std::nullopt
                                                                    : std::optional<DisplaySpace>(found->second);
        }
    }
    // Reached when the cache is stale or bypassed. A failed read gives an empty list and so ends
    // in nullopt too.
    for (const auto& entry : refreshNow()) {
        if (entry.displayIdentifier == displayIdentifier) {
            return entry.currentSpace;
        }
    }
    return std::nullopt;
}

std::optional<DisplaySpaces> DisplaySpacesCache::displaySpaces(const std::string& displayIdentifier) {
    {
        std::lock_guard lock(lock_);
        if (isValidLocked()) {
            auto found = displaySpacesByIdentifier_.find(displayIdentifier);
            return found == displaySpacesByIdentifier_.end() ? std::nullopt
                                                              : std::optional<DisplaySpaces>(found->second);
        }
    }
    for (auto& entry : refreshNow()) {
        if (entry.displayIdentifier == displayIdentifier) {
            // refreshNow returns its own copy of the list, so moving an entry out leaves the cache
            // intact.
            return std::move(entry);
        }
    }
    return std::nullopt;
}

// MARK: - Screen questions

std::optional<DisplaySpace> currentDisplaySpace(const NSScreen& screen, bool useCache) {
    return DisplaySpacesCache::shared().currentDisplaySpace(displayIdentifier(screen), useCache);
}

std::optional<DisplaySpaces> displaySpaces(const NSScreen& screen) {
    return DisplaySpacesCache::shared().displaySpaces(displayIdentifier(screen));
}

std::vector<DisplaySpaces> allDisplaySpaces(bool useCache) {
    return DisplaySpacesCache::shared().allDisplaySpaces(useCache);
}

std::vector<NumberedDisplaySpace> screenCurrentSpaces(bool useCache) {
    // The list argument selects the overload that works on a given table; the lookups below hand
    // over a cached table in the same way.
    return screenCurrentSpaces(allDisplaySpaces(useCache));
}

std::optional<std::string> spaceUUID(std::uint64_t id) { return spaceUUID(id, allDisplaySpaces(true)); }

std::optional<std::uint64_t> spaceID(const std::string& key) { return findSpaceID(key, allDisplaySpaces(true)); }

std::optional<std::pair<std::shared_ptr<NSScreen>, DisplaySpace>> screenAndSpace(const std::string& key) {
    return screenAndSpace(key, allDisplaySpaces(true));
}

void invalidateDisplaySpacesCache() {
    auto& cache = DisplaySpacesCache::shared();
    // The same two steps as a trigger: old answers stop at once, and the re-read follows after the
    // delay.
    cache.invalidate();
    cache.scheduleRefresh(DisplaySpacesCache::spaceChangeRefreshDelay);
}

std::vector<SpaceItem> spaceItems() { return spaceItems(DisplaySpacesCache::shared()); }

std::vector<SpaceItem> spaceItems(DisplaySpacesCache& cache) {
    std::map<std::string, std::string> names;
    for (const auto& screen : NSScreen::screens()) {
        names.insert_or_assign(displayIdentifier(*screen), screen->localizedName());
    }
    std::vector<SpaceItem> items;
    std::int64_t number = 0;
    std::int64_t position = 0;
    for (const auto& entry : cache.allDisplaySpaces(true)) {
        ++position;
        auto name = names.find(entry.displayIdentifier);
        // An entry that matches no screen, such as the shared "Main" one, is labelled by its
        // position in the table, counted from 1.
        std::string label = name != names.end() ? name->second : Foundation::localizedFormat("Display %lld", {position});
        for (const auto& space : entry.spaces) {
            // Skipped desktops use up no number: types 0, 4, 0 on the first display and 0 on the
            // second give numbers 1 and 2, then 3.
            if (space.type != 0) {
                continue;
            }
            ++number;
            items.push_back(
                SpaceItem{number, "#" + Foundation::localizedFormat("Desktop %lld", {number}) + " - (" + label + ")"});
        }
    }
    return items;
}

} // namespace WindowTools

std::size_t std::hash<WindowTools::SpaceItem>::operator()(const WindowTools::SpaceItem& item) const noexcept {
    WindowTools::Hasher hasher;
    // Hashes the same two fields that equality compares, so equal items get equal hashes.
    hasher.combine(item.spaceIndex);
    hasher.combine(item.displayName);
    return hasher.finalize();
}
