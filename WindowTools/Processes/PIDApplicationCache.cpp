/*
 * Builds the one shared cache object on first use and ties its contents to two system events. The
 * first call creates the object and hands the subscribing to the main thread. From then on, an
 * application's termination removes one entry by pid, and sleep clears the three caches together.
 */
#include "WindowTools/Processes/PIDApplicationCache.hpp"

#include "CoreSupport/CancellableBag.hpp"
#include "CoreSupport/MainThread.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "WindowTools/Monitoring/SleepEventPublisher.hpp"

namespace WindowTools {

std::shared_ptr<PIDApplicationCache> PIDApplicationCache::shared() {
    static const std::shared_ptr<PIDApplicationCache> cache = [] {
        auto made = std::make_shared<PIDApplicationCache>();
        std::weak_ptr<PIDApplicationCache> weak = made;
        // Subscribing cannot happen in the constructor, since weak_from_this() yields a usable
        // pointer only once a shared_ptr owns the object.
        CoreSupport::runOnMain([weak] {
            if (auto cache = weak.lock()) {
                cache->subscribe();
            }
        });
        return made;
    }();
    return cache;
}

void PIDApplicationCache::subscribe() {
    // The subscriptions are stored with this object, so the handlers hold it weakly; a strong
    // capture would make it keep itself alive.
    std::weak_ptr<PIDApplicationCache> weak = weak_from_this();
    CoreSupport::store(
        NSWorkspace::sharedWorkspace()
            .notificationCenter()
            .publisher(NSWorkspaceDidTerminateApplicationNotification)
            .sink([weak](const Foundation::Notification& notification) {
                auto cache = weak.lock();
                const auto* application =
                    notification.objectForKey<std::shared_ptr<NSRunningApplication>>(NSWorkspaceApplicationKey);
                if (cache && application && *application) {
                    // Only this cache is keyed by the bare pid.
                    cache->runningApplicationCache.removeValue((*application)->processIdentifier());
                }
            }),
        *this);
    CoreSupport::store(SleepEventPublisher(Combine::ExecutorScheduler::mainActor()).sink([weak] {
        if (auto cache = weak.lock()) {
            cache->executableURLCache.removeAll();
            cache->pidBundleIdentifierCache.removeAll();
            cache->runningApplicationCache.removeAll();
        }
    }),
                       *this);
}

} // namespace WindowTools
