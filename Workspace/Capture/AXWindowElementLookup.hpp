#pragma once

#include "CoreSupport/LRUCache.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "WindowTools/Accessibility/AXWindowBruteForceResolver.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Capture/WindowIdentity.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Workspace {

// The window's current window-list record while its identity holds (the process that has the pid started at
// the identity's launch date, and the window belongs to it); nothing otherwise. Reads the window server:
// callers run it through the timed read "verify window identity" or on a worker thread.
std::optional<WindowTools::CGWindowInfo> verifiedWindowInfo(const WindowIdentity& identity);

// The one place that finds the Accessibility element of a live window. It checks the window's identity before
// and after each search, keeps every window element it meets (handed out unchecked for 2 s after its last
// use, checked on the application's worker thread after that) and one application element per process launch.
//
// Serialised: its operations run on its own executor, one at a time up to their next suspension, where others
// may interleave; every step reads the tables afresh. The window elements are bounded (the least recently
// used go first) and a process's entries go when it terminates.
class AXWindowElementLookup : public std::enable_shared_from_this<AXWindowElementLookup> {
public:
    struct CachedElement {
        AXUIElementRef element;
        // When the element was last found, checked or handed out.
        std::optional<Concurrency::Instant> lastAccessedAt;
    };
    struct Resolution {
        AXUIElementRef element;
        // Only with no element: in the last attempt the application could not complete the window request.
        bool accessibilityUnavailable = false;
    };

    static constexpr Concurrency::Duration elementValidationTTL = Concurrency::milliseconds(2000);
    static constexpr float messagingTimeout = 1.0f;
    static constexpr float inventoryTimeout = 0.5f;
    static constexpr int thoroughAttempts = 21;
    static constexpr int quickAttempts = 1;
    static constexpr Concurrency::Duration attemptPause = Concurrency::milliseconds(100);
    static constexpr long defaultElementCapacity = 512;

    // Created on first use, kept for the life of the process.
    static std::shared_ptr<AXWindowElementLookup> shared();
    // A lookup of its own (tests); the shared one is the only one the program uses.
    static std::shared_ptr<AXWindowElementLookup> make(long elementCapacity = defaultElementCapacity);
    ~AXWindowElementLookup();

    // The application element of the process, made once per launch and checked before reuse.
    Concurrency::Task<AXUIElementRef> applicationElement(std::int32_t pid);
    // A thorough search makes up to 21 attempts over every window of the process and may bring the
    // application to the front once; a quick one makes one attempt limited to the window. Throws
    // `windowIDNotFound` when the identity no longer holds, and the errors of the timed identity check.
    Concurrency::Task<Resolution> resolveElement(WindowIdentity identity, bool thorough);
    // A cached element checked on the worker thread; dropped when it no longer answers for its window.
    Concurrency::Task<AXUIElementRef> revalidateCachedElement(WindowIdentity identity);

    // What the tables hold now, most recently used first.
    Concurrency::Task<std::vector<WindowIdentity>> cachedIdentities();
    Concurrency::Task<std::set<std::int32_t>> cachedApplicationPIDs();
    // Drops the shared lookup, so the next use makes a fresh one as a new process would; for tests, which run
    // many machines (and reuse their pids and launch dates) in one process.
    static void resetSharedForTesting();

private:
    struct ApplicationEntry {
        std::optional<double> startTime;
        AXUIElementRef element;
    };
    struct WindowSearch {
        std::vector<std::pair<CGWindowID, AXUIElementRef>> pairs;
        bool cannotComplete = false;
    };

    explicit AXWindowElementLookup(long elementCapacity);
    void observeTerminations();
    // On the executor.
    void forgetProcess(std::int32_t pid);
    AXUIElementRef cachedElement(const WindowIdentity& identity);
    Concurrency::Task<AXUIElementRef> applicationElementIsolated(std::int32_t pid);
    Concurrency::Task<AXUIElementRef> revalidateIsolated(WindowIdentity identity);
    Concurrency::Task<Resolution> resolveIsolated(WindowIdentity identity, bool thorough);
    Concurrency::Task<WindowSearch> searchWindows(AXUIElementRef application, std::int32_t pid,
                                                  std::optional<std::set<CGWindowID>> filter);
    Concurrency::Task<void> activateOnMainThread(std::int32_t pid);

    Concurrency::SerialExecutor executor_{"AXWindowElementLookup"};
    std::shared_ptr<WindowTools::AXWindowBruteForceResolver> resolver_ =
        std::make_shared<WindowTools::AXWindowBruteForceResolver>();
    CoreSupport::LRUCache<WindowIdentity, CachedElement> elementsByIdentity_;
    std::map<std::int32_t, ApplicationEntry> appElementsByPID_;
    Combine::AnyCancellable terminations_;
};

} // namespace Workspace
