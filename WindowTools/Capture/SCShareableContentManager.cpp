/*
 * Supplies capture filters for single windows, keeping the filters it made and, for a limited
 * time, the system's listing of windows. A request tries the filter cache, then the cached
 * listing, then a fetch that is shared with other requests made meanwhile. This state is guarded
 * by `stateLock_`, which is never held across a wait. A generation number ties it together: the
 * destruction of a window raises it, and a listing begun under an earlier number is neither cached
 * nor turned into a filter.
 */
#include "WindowTools/Capture/SCShareableContentManager.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "WindowTools/Capture/CaptureCompletion.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace WindowTools {

namespace {

// The notification's window number, when it is a number an unsigned 32-bit window number holds exactly.
std::optional<CGWindowID> windowNumber(const Foundation::PropertyListValue::Dictionary& userInfo) {
    auto found = userInfo.find(SCShareableContentManager::windowIDKey);
    if (found == userInfo.end()) {
        return std::nullopt;
    }
    constexpr auto limit = std::numeric_limits<CGWindowID>::max();
    // The range check comes before the cast, which would otherwise wrap: 4294967296 would turn
    // into window 0. It gives nothing instead.
    if (const auto* integer = found->second.getIf<std::int64_t>()) {
        if (*integer >= 0 && *integer <= static_cast<std::int64_t>(limit)) {
            return static_cast<CGWindowID>(*integer);
        }
        return std::nullopt;
    }
    if (const auto* real = found->second.getIf<double>()) {
        // Accepts 42.0 as 42 and turns down 42.5. NaN fails the comparisons, and the limit is
        // exact as a double.
        if (*real >= 0 && *real <= static_cast<double>(limit) && std::trunc(*real) == *real) {
            return static_cast<CGWindowID>(*real);
        }
    }
    return std::nullopt;
}

bool lists(const SCShareableContent& content, CGWindowID windowID) {
    // The listing may hold null entries, which are passed over.
    const auto& windows = content.windows();
    return std::any_of(windows.begin(), windows.end(),
                       [windowID](const auto& window) { return window && window->windowID() == windowID; });
}

} // namespace

std::shared_ptr<SCShareableContentManager> SCShareableContentManager::shared() {
    // The pointer is allocated and never freed, so the shared manager is not destroyed at exit,
    // when other code may still use it.
    static auto* instance = new std::shared_ptr<SCShareableContentManager>(make());
    return *instance;
}

std::shared_ptr<SCShareableContentManager> SCShareableContentManager::make() {
    auto manager = std::shared_ptr<SCShareableContentManager>(new SCShareableContentManager());
    // Done after construction, because `weak_from_this` needs a `shared_ptr` that already owns the
    // manager.
    manager->observeWindowDestruction();
    return manager;
}

SCShareableContentManager::~SCShareableContentManager() {
    std::lock_guard lock(observerLock_);
    if (destructionObserver_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*destructionObserver_);
    }
}

void SCShareableContentManager::observeWindowDestruction() {
    std::weak_ptr<SCShareableContentManager> weak = weak_from_this();
    auto token = Foundation::NotificationCenter::defaultCenter().addObserver(
        windowDidDestroyNotification, nullptr, [weak](const Foundation::Notification& notification) {
            // The notification centre keeps this closure. A strong reference in it would keep the
            // manager alive, and the destructor that unregisters the closure would never run.
            auto manager = weak.lock();
            if (!manager) {
                return;
            }
            if (auto window = windowNumber(notification.userInfo)) {
                manager->invalidateWindow(*window);
            }
        });
    std::lock_guard lock(observerLock_);
    destructionObserver_ = token;
}

std::optional<SCShareableContentManager::FilterRef> SCShareableContentManager::cachedContentFilter(CGWindowID windowID) {
    std::lock_guard lock(stateLock_);
    return state_.windowFilters.value(windowID);
}

// Gives null when the task is cancelled, the window is not listed, or a window was destroyed while
// the listing was on its way. A failed fetch throws instead.
Concurrency::Task<SCShareableContentManager::FilterRef> SCShareableContentManager::contentFilter(CGWindowID windowID) {
    if (Concurrency::isCancelled()) {
        co_return nullptr;
    }
    if (auto cached = cachedContentFilter(windowID)) {
        co_return *cached;
    }
    auto lookup = shareableContent(windowID);
    auto fetched = co_await std::move(lookup);
    if (Concurrency::isCancelled()) {
        co_return nullptr;
    }
    const auto& windows = fetched.first->windows();
    auto window = std::find_if(windows.begin(), windows.end(),
                               [windowID](const auto& candidate) { return candidate && candidate->windowID() == windowID; });
    if (window == windows.end()) {
        co_return nullptr;
    }
    std::lock_guard lock(stateLock_);
    // The listing may still name a window that is gone. If it was fetched under generation 7 and
    // an invalidation has since made it 8, no filter is made or stored from it.
    if (fetched.second != state_.contentGeneration) {
        co_return nullptr;
    }
    // A concurrent request may have stored one meanwhile.
    if (auto stored = state_.windowFilters.value(windowID)) {
        co_return *stored;
    }
    // Still under the lock that covered the check above, so requests that overlap end up with the
    // same filter.
    auto filter = SCContentFilter::initWithDesktopIndependentWindow(*window);
    state_.windowFilters.setValue(filter, windowID);
    co_return filter;
}

// Returns a listing together with the generation it belongs to, which the caller compares with the
// current one before using it.
Concurrency::Task<std::pair<SCShareableContentManager::ContentRef, std::uint64_t>>
SCShareableContentManager::shareableContent(CGWindowID windowID) {
    // Names a fetch started here. A request that joins a running fetch takes over that fetch's id
    // instead.
    Foundation::UUID requestID;
    Concurrency::TaskHandle<ContentRef> task;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(stateLock_);
        // A listing that has not expired is still passed over when it lacks the window, so a
        // window opened since then is found without waiting for the expiry.
        if (state_.cachedContent && Concurrency::ContinuousClock::now() < state_.cachedContent->expiresAt &&
            lists(*state_.cachedContent->content, windowID)) {
            co_return std::make_pair(state_.cachedContent->content, state_.contentGeneration);
        }
    }
    {
        std::lock_guard lock(stateLock_);
        // A fetch begun before an invalidation is not joined, as its listing may include the
        // destroyed window. A new one takes its place.
        if (state_.contentTask && state_.contentTask->generation == state_.contentGeneration) {
            requestID = state_.contentTask->id;
            task = state_.contentTask->task;
            generation = state_.contentTask->generation;
        } else {
            // Not detached: the fetch keeps the requester's task-local values, but one requester's cancellation
            // must not end a fetch that others share.
            task = Concurrency::spawn(Concurrency::GlobalExecutor::shared(), &fetchShareableContent);
            generation = state_.contentGeneration;
            state_.contentTask = ContentTask{requestID, task, generation};
        }
    }
    ContentRef content;
    std::exception_ptr failure;
    try {
        auto waiting = task.value();
        content = co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::lock_guard lock(stateLock_);
        // The id shows whether the stored task is still the one that failed. Another waiter may
        // have cleared it, or a newer fetch replaced it, and that one must stay.
        if (state_.contentTask && state_.contentTask->id == requestID) {
            state_.contentTask.reset();
        }
        std::rethrow_exception(failure);
    }
    {
        std::lock_guard lock(stateLock_);
        // A waiter that resumes after the task was cleared does not store the listing again, so it
        // does not push back the expiry. The generation check keeps out a listing that an
        // invalidation has overtaken.
        if (state_.contentTask && state_.contentTask->id == requestID && generation == state_.contentGeneration) {
            state_.cachedContent = CachedContent{content, Concurrency::ContinuousClock::now() + shareableContentTTL};
        }
    }
    {
        std::lock_guard lock(stateLock_);
        if (state_.contentTask && state_.contentTask->id == requestID) {
            state_.contentTask.reset();
        }
    }
    // This is the generation at the start of the fetch, not the current one. Returning the current
    // one would hide an invalidation that came in between.
    co_return std::make_pair(std::move(content), generation);
}

Concurrency::Task<SCShareableContentManager::ContentRef> SCShareableContentManager::fetchShareableContent() {
    auto body = [](Concurrency::CheckedContinuation<ContentRef> continuation) {
        // Desktop windows are excluded, but windows that are not on screen are included, so
        // minimised ones can be found too.
        SCShareableContent::getShareableContentExcludingDesktopWindows(true, false,
                                                                      resumingCapture(std::move(continuation)));
    };
    auto waiting = Concurrency::withCheckedThrowingContinuation<ContentRef>(
        std::move(body), "getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:");
    co_return co_await std::move(waiting);
}

// The whole listing goes, not just the one window, and the raised generation makes a fetch under
// way count as outdated. Filters of other windows stay.
void SCShareableContentManager::invalidateWindow(CGWindowID windowID) {
    std::lock_guard lock(stateLock_);
    state_.windowFilters.removeValue(windowID);
    state_.cachedContent.reset();
    state_.contentGeneration += 1;
}

void SCShareableContentManager::resetForTesting() {
    std::lock_guard lock(stateLock_);
    state_.windowFilters.removeAll();
    state_.cachedContent.reset();
    // The running fetch is forgotten, not cancelled. Its waiters still get their listing, but no
    // longer find their id here and so cache nothing.
    state_.contentTask.reset();
    state_.contentGeneration += 1;
}

} // namespace WindowTools
