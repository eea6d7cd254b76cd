#pragma once

#include "CoreSupport/CurrentValue.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Combine/Combine.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"

#include <memory>
#include <optional>
#include <string>

namespace WindowTools {

// One screen's current desktop as an observable value: the desktop the screen Space state observer last reported
// for the screen's display (its last known one while the display is in Mission Control or unavailable). It never
// returns to no value once it has one.
class ScreenSpaceMonitor : public std::enable_shared_from_this<ScreenSpaceMonitor> {
public:
    // Follows `observer` for the screen's display; a screen without an identifier gives a monitor that never changes.
    static std::shared_ptr<ScreenSpaceMonitor> make(const NSScreen& screen,
                                                    const std::shared_ptr<ScreenSpaceStateObserver>& observer);

    const std::string& targetScreenUUID() const { return targetScreenUUID_; }
    std::optional<DisplaySpace> space() const { return space_.value(); }
    std::optional<std::string> spaceUUID() const { return spaceUUID_.value(); }
    Combine::AnyPublisher<std::optional<DisplaySpace>> spacePublisher() const { return space_.publisher(); }

    void updateScreenSpace(const ScreenSpaceState& state);
    // Whether it follows `observer` (the observer it was made with).
    bool follows(const std::shared_ptr<ScreenSpaceStateObserver>& observer) const { return observer_.lock() == observer; }

    ScreenSpaceMonitor() = default;

private:
    std::string targetScreenUUID_;
    CoreSupport::CurrentValue<std::optional<std::string>> spaceUUID_{std::nullopt};
    CoreSupport::CurrentValue<std::optional<DisplaySpace>> space_{std::nullopt};
    Combine::AnyCancellable subscription_;
    std::weak_ptr<ScreenSpaceStateObserver> observer_;
};

// The screen's monitor over the shared observer, attached to the screen object on first use. Screen objects live
// as long as their display; a monitor attached while an earlier shared observer was current is replaced.
std::shared_ptr<ScreenSpaceMonitor> screenSpaceMonitor(NSScreen& screen);
std::optional<DisplaySpace> monitoredSpace(NSScreen& screen);
std::optional<std::string> monitoredSpaceUUID(NSScreen& screen);
Combine::AnyPublisher<std::optional<DisplaySpace>> monitoredSpacePublisher(NSScreen& screen);

// Through the shared observer.
std::optional<ScreenSpaceState> observedSpaceState(const NSScreen& screen);
std::optional<std::string> observedSpaceUUID(const NSScreen& screen);
Combine::AnyPublisher<std::optional<std::string>> observedSpaceUUIDPublisher(const NSScreen& screen);

} // namespace WindowTools
