#include "WindowTools/Monitoring/SleepEventPublisher.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/Notifications/NotificationCenterPublisher.hpp"

namespace WindowTools {

void SleepEventPublisher::receive(std::shared_ptr<Combine::Subscriber<Combine::Void>> subscriber) const {
    auto& workspace = NSWorkspace::sharedWorkspace().notificationCenter();
    auto toVoid = [](const Foundation::Notification&) { return Combine::Void{}; };
    auto willSleep = Foundation::NotificationCenterPublisher(workspace, NSWorkspaceWillSleepNotification).map(toVoid);
    auto screensSleep =
        Foundation::NotificationCenterPublisher(workspace, NSWorkspaceScreensDidSleepNotification).map(toVoid);
    auto locked = Foundation::NotificationCenterPublisher(Foundation::NotificationCenter::distributedCenter(),
                                                          screenIsLockedNotification)
                      .map(toVoid);
    willSleep.merge(screensSleep, locked)
        .throttle(Concurrency::seconds(1), scheduler_, false)
        .receive(std::move(subscriber));
}

} // namespace WindowTools
