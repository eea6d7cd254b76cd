#include "Platform/Simulator/Machine.hpp"

namespace Simulator {

bool Machine::openNewWindow(PID pid) {
    std::lock_guard lock(mutex_);
    processLocked(pid);
    return openNewWindowLocked(pid);
}

bool Machine::openNewWindowLocked(PID pid) {
    const auto* process = findProcessLocked(pid);
    if (!process || !process->bundlePath) {
        return false;
    }
    auto installed = installed_.find(*process->bundlePath);
    if (installed == installed_.end() || !installed->second.spec.newWindow) {
        return false;
    }
    auto spec = *installed->second.spec.newWindow;
    // Every new window gets a number of its own, in front.
    spec.id.reset();
    spec.atBack = false;
    effects_.after(settings_.newWindowDelay, [weak = weak_from_this(), pid, start = process->startTime, spec,
                                              begun = Concurrency::ContinuousClock::now()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::lock_guard lock(machine->mutex_);
        // The application may have quit meanwhile (its pid perhaps taken by another process).
        const auto* record = machine->findProcessLocked(pid);
        if (!record || record->startTime != start) {
            return;
        }
        machine->createWindowLocked(pid, spec);
        machine->noteTimedEffectLocked(TimedEffect::Kind::newWindow, record->bundleIdentifier.value_or(""), begun);
    });
    return true;
}

void Machine::reopenLocked(PID pid) {
    // Minimised or hidden windows count: only an application left without any window opens a new one.
    for (const auto& entry : windows_) {
        if (entry.second.owner == pid && entry.second.level == kCGNormalWindowLevel) {
            return;
        }
    }
    openNewWindowLocked(pid);
}

} // namespace Simulator
