#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

namespace Simulator {

void Machine::sleep() {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        if (asleep_) {
            return;
        }
        asleep_ = true;
        outbox.workspace(NSWorkspaceWillSleepNotification);
        bool anyAwake = false;
        for (auto& display : displays_) {
            anyAwake = anyAwake || !display.asleep;
            display.asleep = true;
        }
        if (anyAwake) {
            outbox.workspace(NSWorkspaceScreensDidSleepNotification);
        }
    }
    deliver(std::move(outbox));
}

void Machine::wake() {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        if (!asleep_) {
            return;
        }
        asleep_ = false;
        for (auto& display : displays_) {
            display.asleep = false;
        }
        outbox.workspace(NSWorkspaceDidWakeNotification);
        outbox.workspace(NSWorkspaceScreensDidWakeNotification);
    }
    deliver(std::move(outbox));
}

void Machine::sleepDisplays() {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        for (auto& display : displays_) {
            display.asleep = true;
        }
        outbox.workspace(NSWorkspaceScreensDidSleepNotification);
    }
    deliver(std::move(outbox));
}

void Machine::wakeDisplays() {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        for (auto& display : displays_) {
            display.asleep = false;
        }
        outbox.workspace(NSWorkspaceScreensDidWakeNotification);
    }
    deliver(std::move(outbox));
}

void Machine::lockScreen() {
    Outbox outbox;
    outbox.distributed(screenIsLockedNotification);
    deliver(std::move(outbox));
}

void Machine::unlockScreen() {
    Outbox outbox;
    outbox.distributed(screenIsUnlockedNotification);
    deliver(std::move(outbox));
}

void Machine::resignActiveSession() {
    Outbox outbox;
    outbox.workspace(NSWorkspaceSessionDidResignActiveNotification);
    deliver(std::move(outbox));
}

void Machine::becomeActiveSession() {
    Outbox outbox;
    outbox.workspace(NSWorkspaceSessionDidBecomeActiveNotification);
    deliver(std::move(outbox));
}

bool Machine::isAsleep() const {
    std::lock_guard lock(mutex_);
    return asleep_;
}

} // namespace Simulator
