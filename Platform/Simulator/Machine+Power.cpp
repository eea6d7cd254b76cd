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
        ++sleepCount_;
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
    WakeStages stages;
    std::uint64_t sleepCount = 0;
    {
        std::lock_guard lock(mutex_);
        if (!asleep_) {
            return;
        }
        asleep_ = false;
        stages = wakeStages_;
        sleepCount = sleepCount_;
        outbox.workspace(NSWorkspaceDidWakeNotification);
        if (stages.desktopTables > Concurrency::Duration::zero()) {
            desktopTablesHidden_ = true;
        }
    }
    deliver(std::move(outbox));
    if (stages.desktopTables > Concurrency::Duration::zero() && !notificationsSuppressed()) {
        effects_.after(stages.desktopTables, [weak = weak_from_this(), sleepCount] {
            if (auto machine = weak.lock()) {
                std::lock_guard lock(machine->mutex_);
                if (machine->sleepCount_ == sleepCount) {
                    machine->desktopTablesHidden_ = false;
                }
            }
        });
    } else {
        std::lock_guard lock(mutex_);
        desktopTablesHidden_ = false;
    }
    if (stages.displaysAwake > Concurrency::Duration::zero() && !notificationsSuppressed()) {
        effects_.after(stages.displaysAwake, [weak = weak_from_this(), sleepCount] {
            if (auto machine = weak.lock()) {
                machine->wakeDisplaysAfterWake(sleepCount);
            }
        });
    } else {
        wakeDisplaysAfterWake(sleepCount);
    }
}

void Machine::wakeDisplaysAfterWake(std::uint64_t sleepCount) {
    Outbox outbox;
    std::vector<std::pair<DisplayID, std::uint32_t>> changes;
    {
        std::lock_guard lock(mutex_);
        if (asleep_ || sleepCount_ != sleepCount) {
            return;
        }
        for (auto& display : displays_) {
            display.asleep = false;
            if (wakeStages_.reconfigureDisplays) {
                reconfigureLocked(display.id, kCGDisplayBeginConfigurationFlag, outbox);
                changes.emplace_back(display.id, kCGDisplaySetModeFlag | kCGDisplayDesktopShapeChangedFlag);
            }
        }
        outbox.workspace(NSWorkspaceScreensDidWakeNotification);
    }
    deliver(std::move(outbox));
    if (!changes.empty()) {
        finishReconfigurationLater(std::move(changes));
    }
}

void Machine::setWakeStages(const WakeStages& stages) {
    std::lock_guard lock(mutex_);
    wakeStages_ = stages;
}

bool Machine::notificationsSuppressed() const {
    std::lock_guard lock(mutex_);
    return suppressed_;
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
