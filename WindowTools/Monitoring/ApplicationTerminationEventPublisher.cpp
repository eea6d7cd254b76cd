/*
 * Reports the end of one process by joining two streams, the workspace's did-terminate
 * notifications filtered down to one pid and a process-exit source. Both are built anew for each
 * subscriber and mapped to the same event type before they are merged.
 */
#include "WindowTools/Monitoring/ApplicationTerminationEventPublisher.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "WindowTools/Monitoring/ProcessExitPublisher.hpp"

namespace WindowTools {

void ApplicationTerminationEventPublisher::receive(
    std::shared_ptr<Combine::Subscriber<ApplicationTerminationEvent>> subscriber) const {
    auto workspace = NSWorkspace::sharedWorkspace()
                         .notificationCenter()
                         .publisher(NSWorkspaceDidTerminateApplicationNotification)
                         .compactMap([pid = pid_](const Foundation::Notification& notification) {
                             // Stays empty, and so is dropped by compactMap, when the notification
                             // has no application entry, a null one or another pid.
                             std::optional<ApplicationTerminationEvent> event;
                             const auto* application =
                                 notification.objectForKey<std::shared_ptr<NSRunningApplication>>(
                                     NSWorkspaceApplicationKey);
                             if (application && *application && (*application)->processIdentifier() == pid) {
                                 event = ApplicationTerminationEvent{
                                     pid, *application, ApplicationTerminationEvent::Source::workspaceNotification};
                             }
                             return event;
                         });
    // Zero and negative pids get the workspace stream alone.
    if (pid_ <= 0) {
        workspace.receive(std::move(subscriber));
        return;
    }
    ProcessExitPublisher(pid_, *processSourceQueue_)
        .map([](const std::int32_t& pid) {
            // This source knows just the pid, so a subscriber must check `application` for null.
            return ApplicationTerminationEvent{pid, nullptr, ApplicationTerminationEvent::Source::processSource};
        })
        .merge(workspace)
        .receive(std::move(subscriber));
}

} // namespace WindowTools
