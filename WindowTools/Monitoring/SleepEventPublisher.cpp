/*
 * Sends one empty value when the system is about to sleep, the displays sleep or the screen locks,
 * by merging three notification streams built afresh for each subscriber.
 */
#include "WindowTools/Monitoring/SleepEventPublisher.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"

namespace WindowTools {

void SleepEventPublisher::receive(std::shared_ptr<Combine::Subscriber<Combine::Void>> subscriber) const {
    auto& workspace = NSWorkspace::sharedWorkspace().notificationCenter();
    auto toVoid = [](const Foundation::Notification&) { return Combine::Void{}; };
    auto willSleep = workspace.publisher(NSWorkspaceWillSleepNotification).map(toVoid);
    auto screensSleep = workspace.publisher(NSWorkspaceScreensDidSleepNotification).map(toVoid);
    auto locked = Foundation::NotificationCenter::distributedCenter().publisher(screenIsLockedNotification).map(toVoid);
    // With false the throttle keeps the earliest value of each second, so a lock followed at once
    // by display sleep yields one event.
    willSleep.merge(screensSleep, locked)
        .throttle(Concurrency::seconds(1), scheduler_, false)
        .receive(std::move(subscriber));
}

} // namespace WindowTools
