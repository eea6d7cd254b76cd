/*
 * Turns a window identity into an Accessibility element and uses that element to place the
 * window's frame. The lookup checks the owner and its start time, tries the cache, and only then
 * searches the owner's application, repeating the identity check before it stores the result. The
 * cache is swept just before each store, so it is cleaned only when an element is added. Because
 * the cache is confined to the main thread, the lookup returns to the main actor after the search
 * and before touching it again.
 */
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "WindowTools/Accessibility/AXUIElement+BruteForceInventory.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <map>

namespace SpaceContinuity {

using WindowTools::SkyLightUtils;

namespace {
constexpr float searchMessagingTimeout = 0.5f;
}

// A missing owner never equals ownerPID, so the && stops before *owner is dereferenced. Pid 400
// recorded with a start of 10:00 does not match pid 400 started at 10:05, and an unreadable start
// time does not match either.
bool SkyLightSpaceContinuitySystem::isSameWindow(const SpaceContinuityWindowIdentity& window,
                                                 std::optional<std::int32_t> owner) {
    // The start time is read only when the pid agrees.
    return owner == window.ownerPID &&
           WindowTools::processStartDate(*owner) == std::optional(window.processLaunchDate);
}

Concurrency::Task<std::optional<AXUIElementRef>>
SkyLightSpaceContinuitySystem::element(SpaceContinuityWindowIdentity window, bool) {
    co_await Concurrency::MainActor::hop();
    auto owner = SkyLightUtils::ownerPID(window.windowID);
    // A window without an owner has closed, which callers get as an empty result and not as an
    // error.
    if (!owner) {
        elements_.remove(window);
        co_return std::nullopt;
    }
    if (!isSameWindow(window, owner)) {
        // The number or the pid names something else now: the entry can never serve again.
        elements_.remove(window);
        throw SpaceContinuityError::windowIdentityChanged(window);
    }
    // The cached element is asked for its window number again before it is reused; if it no longer
    // gives this number, the code falls through to a fresh search.
    if (auto cached = elements_.find(window); cached && WindowTools::windowID(*cached) == window.windowID) {
        co_return *cached;
    }

    std::set<CGWindowID> wanted;
    wanted.insert(window.windowID);
    auto search = WindowTools::bruteForceAllWindowsOnWorker(AXUIElementCreateApplication(*owner), resolver_,
                                                            std::move(wanted), searchMessagingTimeout);
    auto found = co_await std::move(search);
    co_await Concurrency::MainActor::hop();
    std::optional<AXUIElementRef> picked;
    // A search without a result and a result without this window both leave picked empty and end
    // in windowUnavailable.
    if (found) {
        for (const auto& candidate : *found) {
            if (WindowTools::windowID(candidate) == window.windowID) {
                picked = candidate;
                break;
            }
        }
    }
    if (!picked) {
        throw SpaceContinuityError::windowUnavailable(window.windowID);
    }
    // The window or its process may have changed while the application was searched.
    auto ownerAfter = SkyLightUtils::ownerPID(window.windowID);
    // A window that closes during the search fails here with windowIdentityChanged, while one
    // already closed at the start gives an empty result.
    if (!ownerAfter || ownerAfter != owner || !isSameWindow(window, ownerAfter)) {
        throw SpaceContinuityError::windowIdentityChanged(window);
    }
    pruneElements();
    elements_.store(window, *picked);
    co_return picked;
}

void SkyLightSpaceContinuitySystem::pruneElements() {
    // One start-time read per process, one owner read per window; only when an element is added.
    std::map<std::int32_t, std::optional<Foundation::Date>> startDates;
    // Returning true drops the entry. For three cached windows of one running process this makes
    // three owner reads and one start-time read.
    elements_.removeIf([&](const SpaceContinuityWindowIdentity& window) {
        if (SkyLightUtils::ownerPID(window.windowID) != std::optional(window.ownerPID)) {
            return true;
        }
        auto start = startDates.find(window.ownerPID);
        if (start == startDates.end()) {
            // An unreadable start time is kept as an empty optional, so the failed read is not
            // repeated and the other entries recorded for that process are dropped too.
            start = startDates.emplace(window.ownerPID, WindowTools::processStartDate(window.ownerPID)).first;
        }
        return start->second != std::optional(window.processLaunchDate);
    });
}

Concurrency::Task<void> SkyLightSpaceContinuitySystem::setWindowFrame(CGRect frame,
                                                                      SpaceContinuityWindowIdentity window,
                                                                      std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    if (Concurrency::isCancelled()) {
        co_return;
    }
    std::optional<AXUIElementRef> resolved;
    try {
        resolved = co_await element(window, false);
    } catch (...) {
        // Whoever places frames never learns why one was not applied.
        co_return;
    }
    co_await Concurrency::MainActor::hop();
    if (!resolved) {
        co_return;
    }
    // The frame is relative to a screen, so the named display must be found first; when no screen
    // has that identifier, the window keeps its frame.
    for (const auto& screen : NSScreen::screens()) {
        if (WindowTools::displayIdentifier(*screen) == displayIdentifier) {
            WindowTools::setFrameRelativeToScreen(*resolved, screen, frame);
            co_return;
        }
    }
}

} // namespace SpaceContinuity
