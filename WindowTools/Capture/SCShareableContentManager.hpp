#pragma once

#include "CoreSupport/LRUCache.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/ScreenCaptureKit/SCContentFilter.hpp"
#include "Platform/ScreenCaptureKit/SCShareableContent.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace WindowTools {

// The content filters that capture single windows, and the shareable content they are built from: the last
// content is kept for 30 s, one fetch in flight serves every concurrent request, and a filter is kept per window
// (the 100 most recently used). A window-destruction notification invalidates what it concerns; the generation
// counter keeps content fetched before an invalidation from being cached or turned into filters after it.
class SCShareableContentManager : public std::enable_shared_from_this<SCShareableContentManager> {
public:
    using ContentRef = std::shared_ptr<SCShareableContent>;
    using FilterRef = std::shared_ptr<SCContentFilter>;

    struct CachedContent {
        ContentRef content;
        Concurrency::Instant expiresAt;
    };
    struct ContentTask {
        Foundation::UUID id;
        Concurrency::TaskHandle<ContentRef> task;
        std::uint64_t generation = 0;
    };
    struct State {
        CoreSupport::LRUCache<CGWindowID, FilterRef> windowFilters{100};
        std::optional<CachedContent> cachedContent;
        std::optional<ContentTask> contentTask;
        std::uint64_t contentGeneration = 0;
    };

    // Posted (on any thread) with the destroyed window's number under "windowID" in the user info.
    static constexpr const char* windowDidDestroyNotification = "notifyAXWindowDidDestroyed";
    static constexpr const char* windowIDKey = "windowID";

    const Concurrency::Duration shareableContentTTL = Concurrency::seconds(30);

    // Created on first use, subscribed to window destruction, never released.
    static std::shared_ptr<SCShareableContentManager> shared();
    // A manager of its own, subscribed the same way; the subscription ends with it.
    static std::shared_ptr<SCShareableContentManager> make();
    ~SCShareableContentManager();
    SCShareableContentManager(const SCShareableContentManager&) = delete;
    SCShareableContentManager& operator=(const SCShareableContentManager&) = delete;

    // The filter that captures exactly this window. Nothing (and no error) when the task is cancelled, when the
    // window is not listed, or when the content was invalidated while it was fetched; the capture service's error
    // when the fetch fails. Runs on the caller's executor.
    Concurrency::Task<FilterRef> contentFilter(CGWindowID windowID);
    // The window's kept filter, if one is kept: what `contentFilter` gives without waiting, for callers that skip a
    // hop to another executor when the filter is at hand.
    std::optional<FilterRef> cachedContentFilter(CGWindowID windowID);
    // Content that lists the window (cached, or fetched by the shared fetch) with the generation it belongs to.
    Concurrency::Task<std::pair<ContentRef, std::uint64_t>> shareableContent(CGWindowID windowID);
    // Forgets the window's filter and the cached content, and starts a new generation.
    void invalidateWindow(CGWindowID windowID);

    // Tests: forgets everything (a new generation, so a fetch still in flight is not cached).
    void resetForTesting();

private:
    SCShareableContentManager() = default;
    void observeWindowDestruction();
    static Concurrency::Task<ContentRef> fetchShareableContent();

    std::mutex stateLock_;
    State state_;
    std::mutex observerLock_;
    std::optional<Foundation::NotificationCenter::ObserverToken> destructionObserver_;
};

} // namespace WindowTools
