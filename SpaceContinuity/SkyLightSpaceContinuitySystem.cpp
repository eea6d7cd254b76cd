/*
 * Builds the topology snapshot that the other operations use to confirm their targets. It reads
 * the screens, then the Space lists, then the screens again, and refuses the result unless all
 * three name the same displays. It then finds the primary screen, pairs each screen with its Space
 * list and checks that each pair is usable. The remembered display set and the generation are
 * updated only after the last check that can refuse the snapshot.
 */
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;

namespace {

// What one read of the screen list says of a screen, taken at once: the screen objects are refreshed in place
// by every later read.
struct ScreenReading {
    std::string identifier;
    std::uint32_t displayID = 0;
    CGRect visibleFrame;
};

std::vector<ScreenReading> readScreens() {
    std::vector<ScreenReading> readings;
    for (const auto& screen : NSScreen::screens()) {
        readings.push_back({WindowTools::displayIdentifier(*screen), WindowTools::displayID(*screen),
                            screen->visibleFrame()});
    }
    return readings;
}

// The set folds repeated identifiers into one, so comparing its size with the number of screens
// reveals two screens that report the same identifier.
std::set<std::string> identifiers(const std::vector<ScreenReading>& screens) {
    std::set<std::string> result;
    for (const auto& screen : screens) {
        result.insert(screen.identifier);
    }
    return result;
}

// The pointer leads into the vector passed in and is valid only while that vector lives unchanged;
// nullptr means no screen has the identifier.
const ScreenReading* firstScreen(const std::vector<ScreenReading>& screens, const std::string& identifier) {
    for (const auto& screen : screens) {
        if (screen.identifier == identifier) {
            return &screen;
        }
    }
    return nullptr;
}

// A display is usable when it lists at least one regular desktop, its current Space is in its own
// list, and its visible frame has an area. The current Space itself need not be a regular desktop.
bool resolves(const WindowTools::DisplaySpaces& entry, const ScreenReading& screen) {
    bool hasRegularDesktop =
        std::any_of(entry.spaces.begin(), entry.spaces.end(),
                    [](const WindowTools::DisplaySpace& space) { return space.type == 0; });
    bool listsCurrent =
        std::find(entry.spaces.begin(), entry.spaces.end(), entry.currentSpace) != entry.spaces.end();
    return hasRegularDesktop && listsCurrent && screen.visibleFrame.size.width > 0 &&
           screen.visibleFrame.size.height > 0;
}

} // namespace

SkyLightSpaceContinuitySystem::SkyLightSpaceContinuitySystem()
    : resolver_(std::make_shared<WindowTools::AXWindowBruteForceResolver>()) {
}

SpaceContinuitySnapshot SkyLightSpaceContinuitySystem::captureSnapshot() {
    // The code below expects a Space list for each screen, so the setting is checked before
    // anything is read.
    if (!NSScreen::screensHaveSeparateSpaces()) {
        Logger::warning("[SpaceContinuity] topology unavailable: separate Spaces disabled",
                        "operationID:", SpaceContinuityLog::currentOperationID());
        throw SpaceContinuityError::unavailable();
    }

    // Only the identifiers of this first reading are kept; the frames and display numbers come
    // from the second one.
    auto before = identifiers(readScreens());
    auto entries = WindowTools::managedDisplaySpaces();
    auto screens = readScreens();
    auto after = identifiers(screens);
    std::set<std::string> listed;
    std::size_t spaceCount = 0;
    // Spaces with uuids A, B and A give two keys against a spaceCount of 3, so the snapshot is
    // refused.
    std::set<std::string> keys;
    for (const auto& entry : entries) {
        listed.insert(entry.displayIdentifier);
        for (const auto& space : entry.spaces) {
            keys.insert(space.uuid());
            ++spaceCount;
        }
    }
    // A display that came or went while the Spaces were read, or a Space listed twice.
    if (before != after || listed != after || keys.size() != spaceCount || screens.empty()) {
        throw SpaceContinuityError::inconsistentSnapshot();
    }
    const ScreenReading* primary = nullptr;
    auto mainDisplay = CGMainDisplayID();
    for (const auto& screen : screens) {
        if (screen.displayID == mainDisplay) {
            primary = &screen;
            break;
        }
    }
    if (!primary) {
        throw SpaceContinuityError::inconsistentSnapshot();
    }

    // These pointers lead into entries, which must stay unchanged until the displays are built.
    // Two screens X with one list X give two pairs against one entry and are refused; with two
    // lists X the pairs match, but two screens against one distinct identifier are refused as
    // well.
    std::vector<const WindowTools::DisplaySpaces*> paired;
    for (const auto& screen : screens) {
        auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const WindowTools::DisplaySpaces& candidate) {
                return candidate.displayIdentifier == screen.identifier;
            });
        if (entry != entries.end()) {
            paired.push_back(&*entry);
        }
    }
    // Screens and Space lists must pair one to one: two screens reporting one identifier would otherwise both
    // take the first list, also when the window server lists that identifier twice.
    if (paired.size() != entries.size() || screens.size() != after.size() ||
        entries.size() != listed.size()) {
        throw SpaceContinuityError::inconsistentSnapshot();
    }

    std::vector<SpaceContinuitySnapshot::Display> displays;
    for (const auto* entry : paired) {
        // Cannot be null, since each paired entry was found through a screen with this identifier,
        // and the identifiers are known to be unique by now.
        const auto* screen = firstScreen(screens, entry->displayIdentifier);
        if (!resolves(*entry, *screen)) {
            Logger::warning("[SpaceContinuity] display Space resolution failed",
                            "operationID:", SpaceContinuityLog::currentOperationID(),
                            "display:", entry->displayIdentifier,
                            "currentSpace:", LogItems::space(entry->currentSpace),
                            "spaces:", LogItems::spaces(entry->spaces));
            throw SpaceContinuityError::inconsistentSnapshot();
        }
        displays.push_back(
            {entry->displayIdentifier, entry->currentSpace.uuid(), screen->visibleFrame.size, entry->spaces});
    }

    // The set starts empty and a snapshot without screens is refused, so the first success raises
    // the generation from 0 to 1. Going from {X} to {X, Y} and back to {X} then gives 2 and 3.
    if (after != observedDisplayIdentifiers_) {
        observedDisplayIdentifiers_ = std::move(after);
        ++configurationGeneration_;
    }
    return SpaceContinuitySnapshot{Foundation::Date::now(), configurationGeneration_, primary->identifier,
                                   std::move(displays)};
}

} // namespace SpaceContinuity
