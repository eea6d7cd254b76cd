#pragma once

#include "CoreSupport/LRUCache.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/Restore/WorkspaceRestoreProgress.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Workspace {

// The application an icon shows; the key of its loading task.
struct RestoreAppIconIdentity {
    std::string bundleIdentifier;
    std::optional<Foundation::URL> applicationURL;
    friend bool operator==(const RestoreAppIconIdentity&, const RestoreAppIconIdentity&) = default;

    // The bundle's path when there is a URL, else the bundle identifier.
    std::string cacheKey() const;
};

// How one window row of a restore is drawn, from where the window stands and how the grid's sweep lights it.
struct WorkspaceRestoreAppIconVisualState {
    double opacity = 1;
    double scale = 1;
    double saturation = 1;
    // No glow: opacity 0.
    double glowOpacity = 0;
    double glowRadius = 0;
    bool pulsing = false;
    bool showsBadge = false;
    friend bool operator==(const WorkspaceRestoreAppIconVisualState&, const WorkspaceRestoreAppIconVisualState&) = default;

    // `pulse` is the value of the breathing track (1 at rest).
    static WorkspaceRestoreAppIconVisualState make(const WorkspaceRestoreProgress::Window& window, double size,
                                                   bool isActiveBatch, bool reduceMotion, double sweepGlint,
                                                   double pulse = 1);
    // The breathing track: 1 → 0.28 → 1 over 0.84 s, cubic.
    static double pulseValue(double secondsSinceStart);
    static constexpr double pulseHalfPeriod = 0.42;
};

// The black drop shadow under an icon: stronger and lower under the active cluster.
struct WorkspaceRestoreAppIconShadow {
    double opacity = 0.26;
    double radius = 3;
    double offsetY = 2;
    friend bool operator==(const WorkspaceRestoreAppIconShadow&, const WorkspaceRestoreAppIconShadow&) = default;

    static WorkspaceRestoreAppIconShadow forBatch(bool isActiveBatch) {
        return isActiveBatch ? WorkspaceRestoreAppIconShadow{0.34, 6, 4} : WorkspaceRestoreAppIconShadow{0.26, 3, 2};
    }
};

// The small status disc in an icon's bottom-trailing corner.
struct WorkspaceRestoreAppIconBadge {
    double diameter = 0;
    double offset = 0;
    std::string symbolName;
    SwiftUI::Color color = SwiftUI::Color::clear();

    // None while the window is pending.
    static std::optional<WorkspaceRestoreAppIconBadge> forWindow(const WorkspaceRestoreProgress::Window& window,
                                                                  double size);
    static double diameterForSize(double size);
    static double offsetForDiameter(double diameter);
};

// The process-wide icon cache of the restore overlay: at most 128 images by key, and a generation that a purge
// raises, so a load begun before a purge does not put its image back. Main thread only; fetches run off it.
class WorkspaceRestoreAppIconCache {
public:
    static constexpr std::size_t countLimit = 128;

    static WorkspaceRestoreAppIconCache& shared();

    std::shared_ptr<NSImage> objectForKey(const std::string& key);
    void setObject(std::shared_ptr<NSImage> image, const std::string& key);
    std::size_t count() const { return entries_.keys().size(); }
    std::uint64_t generation() const { return generation_; }
    // Raises the generation and empties the cache.
    void purge();

    // The cached image, or one fetched off the main thread (cached when the load was not cancelled and no purge
    // came in between). Null when the application cannot be found.
    Concurrency::Task<std::shared_ptr<NSImage>> cachedIcon(RestoreAppIconIdentity identity);
    // Off the main thread: the icon of the application at the URL, or of the one the workspace knows by its
    // bundle identifier.
    static Concurrency::Task<std::shared_ptr<NSImage>> fetchIcon(std::string bundleIdentifier,
                                                                 std::optional<Foundation::URL> applicationURL);

    using Fetcher = std::function<Concurrency::Task<std::shared_ptr<NSImage>>(std::string, std::optional<Foundation::URL>)>;
    // Tests stand in for the workspace's fetch; null: `fetchIcon`.
    void setFetcherForTesting(Fetcher fetcher) { fetcher_ = std::move(fetcher); }

private:
    Fetcher fetcher_;
    CoreSupport::LRUCache<std::string, std::shared_ptr<NSImage>> entries_{static_cast<long>(countLimit)};
    std::uint64_t generation_ = 0;
};

// One icon view's loading task, keyed by the identity it shows: a new identity cancels the old load, whose result
// is then dropped; a cache hit is delivered at once, without suspending. Main thread only.
class WorkspaceRestoreAppIconLoader {
public:
    using Delivery = std::function<void(std::shared_ptr<NSImage>)>;

    explicit WorkspaceRestoreAppIconLoader(Delivery delivery) : delivery_(std::move(delivery)) {}
    ~WorkspaceRestoreAppIconLoader() { cancel(); }
    WorkspaceRestoreAppIconLoader(const WorkspaceRestoreAppIconLoader&) = delete;
    WorkspaceRestoreAppIconLoader& operator=(const WorkspaceRestoreAppIconLoader&) = delete;

    // Nothing when the identity is the one already loading or loaded.
    void load(const RestoreAppIconIdentity& identity);
    void cancel();
    const std::optional<RestoreAppIconIdentity>& identity() const { return identity_; }
    bool isLoading() const { return task_ && !task_.isFinished(); }

private:
    Delivery delivery_;
    std::optional<RestoreAppIconIdentity> identity_;
    Concurrency::TaskHandle<void> task_;
};

} // namespace Workspace
