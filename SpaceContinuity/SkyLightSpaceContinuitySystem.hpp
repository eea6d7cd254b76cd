#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "SpaceContinuity/SpaceContinuitySystem.hpp"
#include "SpaceContinuity/WindowElementCache.hpp"
#include "WindowTools/Accessibility/AXWindowBruteForceResolver.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace SpaceContinuity {

// The continuity system over the window server's private functions, its per-display Space lists, the screen
// list and Accessibility. One lives for the whole process. Its state is confined to the main thread.
class SkyLightSpaceContinuitySystem : public SpaceContinuitySystem {
public:
    SkyLightSpaceContinuitySystem();

    // The window server's Space list between two reads of the screen list, refused unless all three agree and
    // every display resolves. The configuration generation grows by one for each snapshot that sees another
    // display set than the last one did, also when an earlier set comes back; a failed snapshot changes
    // nothing.
    SpaceContinuitySnapshot captureSnapshot() override;
    // Every user window of an application on the desktop, each confirmed against the window server, between
    // two snapshots that must agree. Does not suspend once on the main actor.
    Concurrency::Task<DesktopSnapshot> captureDesktop(std::string spaceUUID) override;
    // Through the window server's bridged creation, which waits until the display lists the new desktop;
    // `verificationTimedOut` when it does not. No desktop is made while the topology cannot be read.
    Concurrency::Task<WindowTools::DisplaySpace> createDesktop(std::string displayIdentifier) override;
    // Only the desktop captured on that display under that key and id, and only while every window on it is
    // also on another regular desktop (`desktopNotEmpty` otherwise); `verificationTimedOut` when it stays
    // listed.
    Concurrency::Task<void> removeDesktop(SpaceContinuitySpaceReference space,
                                          std::string displayIdentifier) override;
    // One window after the other: each is requested and then read every 0.1 s until the window server shows
    // it on the desktop and on no other Space (3 s at most). Closed windows are skipped, windows on several
    // regular desktops left in place. The first failure ends the call; windows moved before stay moved.
    Concurrency::Task<void> moveWindows(std::vector<SpaceContinuityWindowIdentity> windows,
                                        SpaceContinuitySpaceReference space) override;
    // The window's Spaces, read between two checks of its owner and the owner's start time: nothing when it
    // closed, `windowIdentityChanged` when the number or pid now names another window or process,
    // `windowUnavailable` when the Spaces cannot be read.
    std::optional<std::set<std::uint64_t>>
    windowSpaceIDs(const SpaceContinuityWindowIdentity& window) override;
    Concurrency::Task<void> setWindowFrame(CGRect frame, SpaceContinuityWindowIdentity window,
                                           std::string displayIdentifier) override;

    // The window's Accessibility element, proved to be the identity's window before and after it is searched
    // among its application's windows: nothing when the window has closed, `windowIdentityChanged` when the
    // number or pid names another window or process now, `windowUnavailable` when the application does not
    // list it. `logFailure` is kept for callers that want the failure written; none does today.
    Concurrency::Task<std::optional<AXUIElementRef>> element(SpaceContinuityWindowIdentity window,
                                                             bool logFailure);

    std::uint64_t configurationGeneration() const { return configurationGeneration_; }
    const WindowElementCache& elementCache() const { return elements_; }
    const std::set<std::string>& observedDisplayIdentifiers() const { return observedDisplayIdentifiers_; }

    // The Space mask every Space query of this system passes.
    static constexpr int spaceMask = 7;

private:
    // The capture, on the main actor.
    DesktopSnapshot captureDesktopNow(const std::string& spaceUUID);

    // Whether a window number now names the identity's window: the same owner with the same start time.
    static bool isSameWindow(const SpaceContinuityWindowIdentity& window, std::optional<std::int32_t> owner);
    // Drops the entries of windows that have closed or whose process has ended.
    void pruneElements();

    // Finds a window's Accessibility element among its application's windows.
    std::shared_ptr<WindowTools::AXWindowBruteForceResolver> resolver_;
    std::set<std::string> observedDisplayIdentifiers_;
    std::uint64_t configurationGeneration_ = 0;
    // Resolved window elements.
    WindowElementCache elements_;
};

} // namespace SpaceContinuity
