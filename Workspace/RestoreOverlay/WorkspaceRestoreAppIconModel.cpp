/*
 * Works out how an application icon looks during a restore and fetches its image. Appearance and
 * badge are pure functions of the window's phase, the icon size and the animation values passed
 * in. For images, the loader tries the shared cache first and otherwise starts a task that fetches
 * off the main actor and returns to it before storing and delivering. Cancellation and the cache's
 * generation counter keep outdated results from being delivered or stored.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppIconModel.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/ExecutorHop.hpp"
#include "Platform/Concurrency/MainActor.hpp"

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

using WindowPhase = WorkspaceRestoreProgress::WindowPhase;

// Cubic ease in and out between two keyframes, as the breathing track runs.
double iconPulseEase(double t) {
    // The halves meet at 0.5 when t is 0.5. At t = 0.25 the value is only 0.0625, which gives the
    // slow start.
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

} // namespace

// The path takes precedence, so the same application asked for with and without a URL can occupy
// two entries.
std::string RestoreAppIconIdentity::cacheKey() const {
    return applicationURL ? applicationURL->path() : bundleIdentifier;
}

// The first matching case wins: a window past pending shows only a badge, and a pending one
// outside the active batch keeps the defaults. In the active batch, a window without an entry
// order follows the sweep, and one with an order pulses.
WorkspaceRestoreAppIconVisualState WorkspaceRestoreAppIconVisualState::make(const WorkspaceRestoreProgress::Window& window,
                                                                            double size, bool isActiveBatch,
                                                                            bool reduceMotion, double sweepGlint,
                                                                            double pulse) {
    WorkspaceRestoreAppIconVisualState state;
    if (window.phase != WindowPhase::pending) {
        state.showsBadge = true;
        return state;
    }
    if (!isActiveBatch) {
        return state;
    }
    if (!window.entryOrder) {
        // NaN fails every comparison and ends at 0.
        const double glint = reduceMotion || !(sweepGlint > 0) ? 0 : std::min(sweepGlint, 1.0);
        // Full glint gives opacity 0.64, scale 0.985 and saturation 0.78. No glint, as under
        // reduced motion, leaves 0.34, 0.94 and 0.3.
        state.opacity = 0.34 + 0.3 * glint;
        state.scale = 0.94 + 0.045 * glint;
        state.saturation = 0.3 + 0.48 * glint;
        if (glint > 0) {
            state.glowOpacity = 0.32 * glint;
            state.glowRadius = 0.14 * size;
        }
        return state;
    }
    // Reduced motion replaces the pulse with a fixed highlight, so `pulse` is ignored here.
    if (reduceMotion) {
        state.scale = 1.04;
        state.glowOpacity = 0.4;
        state.glowRadius = 0.2 * size;
        return state;
    }
    // A pulse of 1 gives scale 1.06 and glow 0.55, and the low point of 0.28 gives about 0.995 and
    // 0.226. The glow radius stays fixed.
    state.opacity = pulse;
    state.scale = 0.97 + 0.09 * pulse;
    state.glowOpacity = 0.45 * pulse + 0.1;
    state.glowRadius = 0.2 * size;
    state.pulsing = true;
    return state;
}

// Starts at 1, falls to 0.28 over one half period and climbs back over the next. Halfway through
// either half it is 0.64. Negative times count as the start.
double WorkspaceRestoreAppIconVisualState::pulseValue(double secondsSinceStart) {
    const double cycle = 2 * pulseHalfPeriod;
    const double into = std::fmod(std::max(secondsSinceStart, 0.0), cycle);
    if (into < pulseHalfPeriod) {
        return 1 + (0.28 - 1) * iconPulseEase(into / pulseHalfPeriod);
    }
    return 0.28 + (1 - 0.28) * iconPulseEase((into - pulseHalfPeriod) / pulseHalfPeriod);
}

// Size 40 rounds to 11 and is raised to 12, size 50 gives 14, and size 80 rounds to 22 and is
// capped at 18.
double WorkspaceRestoreAppIconBadge::diameterForSize(double size) {
    return std::min(18.0, std::max(12.0, std::round(0.28 * size)));
}

double WorkspaceRestoreAppIconBadge::offsetForDiameter(double diameter) {
    return std::round(0.16 * diameter);
}

std::optional<WorkspaceRestoreAppIconBadge> WorkspaceRestoreAppIconBadge::forWindow(
    const WorkspaceRestoreProgress::Window& window, double size) {
    using Space = SwiftUI::Color::RGBColorSpace;
    WorkspaceRestoreAppIconBadge badge;
    badge.diameter = diameterForSize(size);
    badge.offset = offsetForDiameter(badge.diameter);
    switch (window.phase) {
    case WindowPhase::pending: return std::nullopt;
    case WindowPhase::finished:
        badge.symbolName = "checkmark.circle";
        badge.color = SwiftUI::Color(Space::sRGB, 0.64, 0.92, 0.79);
        break;
    // `success` shows a minus sign; the tick belongs to `finished`.
    case WindowPhase::success:
        badge.symbolName = "minus.circle";
        badge.color = SwiftUI::Color(Space::sRGB, 0.62, 0.72, 0.84);
        break;
    case WindowPhase::warning:
        badge.symbolName = "exclamationmark.circle";
        badge.color = SwiftUI::Color(Space::sRGB, 0.97, 0.81, 0.54);
        break;
    }
    return badge;
}

WorkspaceRestoreAppIconCache& WorkspaceRestoreAppIconCache::shared() {
    static WorkspaceRestoreAppIconCache cache;
    return cache;
}

std::shared_ptr<NSImage> WorkspaceRestoreAppIconCache::objectForKey(const std::string& key) {
    return entries_.value(key).value_or(nullptr);
}

void WorkspaceRestoreAppIconCache::setObject(std::shared_ptr<NSImage> image, const std::string& key) {
    entries_.setValue(std::move(image), key);
}

// Raising the generation also stops fetches already under way from putting their images back into
// the emptied cache.
void WorkspaceRestoreAppIconCache::purge() {
    ++generation_;
    entries_.removeValues([](const auto&...) { return true; });
}

// Callers that miss on the same key at the same time each run their own fetch.
Concurrency::Task<std::shared_ptr<NSImage>> WorkspaceRestoreAppIconCache::cachedIcon(RestoreAppIconIdentity identity) {
    co_await Concurrency::MainActor::hop();
    const auto key = identity.cacheKey();
    if (auto hit = objectForKey(key)) {
        co_return hit;
    }
    const auto generation = generation_;
    // Awaited apart: an await inside a conditional expression mishandles the temporaries here.
    std::shared_ptr<NSImage> image;
    if (fetcher_) {
        image = co_await fetcher_(identity.bundleIdentifier, identity.applicationURL);
    } else {
        image = co_await fetchIcon(identity.bundleIdentifier, identity.applicationURL);
    }
    co_await Concurrency::MainActor::hop();
    // A null image is not stored, so a later request tries again. The caller still receives the
    // image when a purge or cancellation prevents storing it.
    if (image && !Concurrency::isCancelled() && generation_ == generation) {
        setObject(image, key);
    }
    co_return image;
}

Concurrency::Task<std::shared_ptr<NSImage>> WorkspaceRestoreAppIconCache::fetchIcon(
    std::string bundleIdentifier, std::optional<Foundation::URL> applicationURL) {
    // Leaves the main actor, so the application lookup and icon read do not hold it up.
    co_await Concurrency::hop(Concurrency::GlobalExecutor::shared());
    auto url = applicationURL ? applicationURL
                              : NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(bundleIdentifier);
    if (!url) {
        co_return nullptr;
    }
    co_return NSWorkspace::sharedWorkspace().iconForFile(url->path());
}

void WorkspaceRestoreAppIconLoader::load(const RestoreAppIconIdentity& identity) {
    if (identity_ == identity) {
        return;
    }
    // The earlier task must be cancelled before the identity changes, or its image could arrive
    // for the new one.
    cancel();
    identity_ = identity;
    auto& cache = WorkspaceRestoreAppIconCache::shared();
    // A hit is delivered before `load` returns, so the callback must be ready by then.
    if (auto hit = cache.objectForKey(identity.cacheKey())) {
        delivery_(std::move(hit));
        return;
    }
    // The loader cancels the task before it goes, so the task never delivers to a loader that is gone.
    task_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this, identity]() -> Concurrency::Task<void> {
        auto image = co_await WorkspaceRestoreAppIconCache::shared().cachedIcon(identity);
        // The fetch can still return an image after cancellation, so this check is what holds back
        // a superseded delivery. A failed fetch does deliver null.
        if (Concurrency::isCancelled()) {
            co_return;
        }
        delivery_(std::move(image));
    });
}

void WorkspaceRestoreAppIconLoader::cancel() {
    if (task_) {
        task_.cancel();
        task_ = {};
    }
}

} // namespace Workspace
