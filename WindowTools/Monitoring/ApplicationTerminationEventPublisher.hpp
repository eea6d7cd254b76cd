#pragma once

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cstdint>
#include <memory>

namespace WindowTools {

// One process exit, as one of two sources reported it.
struct ApplicationTerminationEvent {
    enum class Source { workspaceNotification, processSource };

    std::int32_t pid = 0;
    // The application, for the workspace's notification.
    std::shared_ptr<NSRunningApplication> application;
    Source source = Source::workspaceNotification;
};

// The end of one process, from the workspace's did-terminate notification (for the application with this pid) and,
// for a pid of 1 or more, from a process-exit source on `processSourceQueue`, merged as they come. One exit may
// therefore arrive twice, once from each source; nothing is deduplicated and the stream never finishes.
class ApplicationTerminationEventPublisher final
    : public Combine::PublisherBase<ApplicationTerminationEventPublisher, ApplicationTerminationEvent> {
public:
    ApplicationTerminationEventPublisher(std::int32_t pid, Foundation::DispatchQueue& processSourceQueue)
        : pid_(pid), processSourceQueue_(&processSourceQueue) {}

    void receive(std::shared_ptr<Combine::Subscriber<ApplicationTerminationEvent>> subscriber) const override;

    std::int32_t pid() const { return pid_; }
    Foundation::DispatchQueue& processSourceQueue() const { return *processSourceQueue_; }

private:
    std::int32_t pid_;
    Foundation::DispatchQueue* processSourceQueue_;
};

} // namespace WindowTools
