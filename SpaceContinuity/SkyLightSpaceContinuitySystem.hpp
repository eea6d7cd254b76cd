#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "SpaceContinuity/SpaceContinuitySystem.hpp"
#include "WindowTools/Accessibility/AXWindowBruteForceResolver.hpp"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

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
    Concurrency::Task<WindowTools::DisplaySpace> createDesktop(std::string displayIdentifier) override;
    Concurrency::Task<void> removeDesktop(SpaceContinuitySpaceReference space,
                                          std::string displayIdentifier) override;
    Concurrency::Task<void> moveWindows(std::vector<SpaceContinuityWindowIdentity> windows,
                                        SpaceContinuitySpaceReference space) override;
    // The window's Spaces, read between two checks of its owner and the owner's start time: nothing when it
    // closed, `windowIdentityChanged` when the number or pid now names another window or process,
    // `windowUnavailable` when the Spaces cannot be read.
    std::optional<std::set<std::uint64_t>>
    windowSpaceIDs(const SpaceContinuityWindowIdentity& window) override;
    Concurrency::Task<void> setWindowFrame(CGRect frame, SpaceContinuityWindowIdentity window,
                                           std::string displayIdentifier) override;

    std::uint64_t configurationGeneration() const { return configurationGeneration_; }
    const std::set<std::string>& observedDisplayIdentifiers() const { return observedDisplayIdentifiers_; }

    // The Space mask every Space query of this system passes.
    static constexpr int spaceMask = 7;

private:
    // The capture, on the main actor.
    DesktopSnapshot captureDesktopNow(const std::string& spaceUUID);

    // Finds a window's Accessibility element when the ordinary lookup fails.
    std::unique_ptr<WindowTools::AXWindowBruteForceResolver> resolver_;
    std::set<std::string> observedDisplayIdentifiers_;
    std::uint64_t configurationGeneration_ = 0;
    // Resolved window elements.
    std::unordered_map<SpaceContinuityWindowIdentity, AXUIElementRef> elements_;
};

} // namespace SpaceContinuity
