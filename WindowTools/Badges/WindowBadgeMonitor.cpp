/*
 * Keeps one shared state per observed window and fills it from repeated Dock readings. Observing
 * and releasing windows, and the enabled switch, all lead to `updatePolling`, which starts or
 * cancels the single polling task. That task takes a snapshot of the states, hands their
 * registrations to the reader, and writes the results back to the states that are still current.
 */
#include "WindowTools/Badges/WindowBadgeMonitor.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"

namespace WindowTools {

std::shared_ptr<WindowBadgeMonitor> WindowBadgeMonitor::shared() {
    static const std::shared_ptr<WindowBadgeMonitor> monitor = make();
    return monitor;
}

std::shared_ptr<WindowBadgeMonitor> WindowBadgeMonitor::make(std::shared_ptr<DockBadgeReader> reader) {
    return std::shared_ptr<WindowBadgeMonitor>(new WindowBadgeMonitor(std::move(reader)));
}

const std::map<CGWindowID, std::shared_ptr<WindowBadgeState>>& WindowBadgeMonitor::states() const {
    // Registers the read, so an observer of the map hears of later insertions and removals.
    registrar_.access(&states_);
    return states_;
}

bool WindowBadgeMonitor::isEnabled() const { return isEnabled_.get(); }

void WindowBadgeMonitor::setEnabled(bool enabled) {
    if (isEnabled_.get() == enabled) {
        return;
    }
    isEnabled_.set(enabled);
    updatePolling();
}

std::shared_ptr<WindowBadgeState> WindowBadgeMonitor::startObserving(CGWindowID windowID,
                                                                     std::optional<Foundation::UUID> owner) {
    // The tokens form a set: starting twice under the same one counts once, and a single stop
    // releases it.
    owners_[windowID].insert(owner.value_or(defaultOwnerID_));
    if (auto existing = states_.find(windowID); existing != states_.end()) {
        return existing->second;
    }
    auto state = std::make_shared<WindowBadgeState>(windowID);
    registrar_.withMutation(&states_, [&] { states_.emplace(windowID, state); });
    updatePolling();
    return state;
}

void WindowBadgeMonitor::stopObserving(CGWindowID windowID, std::optional<Foundation::UUID> owner) {
    auto entry = owners_.find(windowID);
    // A stop from an owner that never started, or has already stopped, changes nothing.
    if (entry == owners_.end() || entry->second.erase(owner.value_or(defaultOwnerID_)) == 0) {
        return;
    }
    if (!entry->second.empty()) {
        return;
    }
    owners_.erase(entry);
    std::shared_ptr<WindowBadgeState> removed;
    if (auto state = states_.find(windowID); state != states_.end()) {
        // Keeps the state alive past its erasure, because its registration is still needed below.
        removed = state->second;
        registrar_.withMutation(&states_, [&] { states_.erase(windowID); });
    }
    if (removed) {
        // A reading under way skips it from now on; the reader forgets the window's owner.
        removed->registration().deactivate();
        // Captures the reader and not the monitor, so the removal goes through even if the monitor
        // is gone by then.
        auto forget = [reader = reader_, windowID, id = removed->registration().id]() -> Concurrency::Task<void> {
            auto removal = reader->removeWindow(windowID, id);
            co_await std::move(removal);
        };
        (void)Concurrency::spawn(Concurrency::MainActor::shared(), std::move(forget));
    }
    updatePolling();
}

// Can be called at any time: a task already running is left alone, so a second window does not
// start a second loop.
void WindowBadgeMonitor::updatePolling() {
    if (isEnabled_.get() && !states_.empty()) {
        if (!pollingTask_) {
            // The task gets a weak reference, since a strong one would keep the monitor alive for
            // as long as it polls.
            pollingTask_ = Concurrency::spawn(Concurrency::MainActor::shared(),
                                              [weak = weak_from_this(), reader = reader_]() {
                                                  return poll(weak, reader);
                                              });
        }
        return;
    }
    if (pollingTask_) {
        pollingTask_->cancel();
        // Dropped at once, without waiting for the task to end, so enabling again right away
        // starts a fresh one.
        pollingTask_.reset();
    }
}

// Holds the monitor strongly only inside the two inner blocks, never across a wait. It can
// therefore be destroyed during a reading or the pause, and the next lock then ends the loop.
Concurrency::Task<void> WindowBadgeMonitor::poll(std::weak_ptr<WindowBadgeMonitor> weak,
                                                 std::shared_ptr<DockBadgeReader> reader) {
    while (true) {
        std::map<CGWindowID, std::shared_ptr<WindowBadgeState>> snapshot;
        {
            auto monitor = weak.lock();
            if (Concurrency::isCancelled() || !monitor || !monitor->isEnabled_.get() || monitor->states_.empty()) {
                co_return;
            }
            snapshot = monitor->states_;
        }
        std::map<CGWindowID, WindowBadgeRegistration> registrations;
        for (const auto& entry : snapshot) {
            registrations.emplace(entry.first, entry.second->registration());
        }
        auto reading = reader->readBadges(std::move(registrations));
        auto results = co_await std::move(reading);
        {
            auto monitor = weak.lock();
            // Everything may have changed during the reading, so the conditions are checked again
            // before anything is written.
            if (Concurrency::isCancelled() || !monitor || !monitor->isEnabled_.get()) {
                co_return;
            }
            monitor->apply(snapshot, results);
        }
        bool interrupted = false;
        try {
            // The pause begins after the reading, so a reading of 0.3 s puts the next one about
            // 1.3 s after the start of this one.
            co_await Concurrency::sleep(Concurrency::seconds(1));
        } catch (const Concurrency::CancellationError&) {
            interrupted = true;
        }
        if (interrupted) {
            co_return;
        }
    }
}

// Windows without a result are not touched and keep their last label.
void WindowBadgeMonitor::apply(const std::map<CGWindowID, std::shared_ptr<WindowBadgeState>>& snapshot,
                               const std::vector<DockBadgeReader::Result>& results) {
    for (const auto& result : results) {
        auto current = states_.find(result.windowID);
        auto taken = snapshot.find(result.windowID);
        // Only the very state the reading was made for: a window observed again has a new one.
        if (current == states_.end() || taken == snapshot.end() || current->second != taken->second) {
            continue;
        }
        // The label goes first, so an observer that sees the loaded flag turn true finds the label
        // already in place.
        current->second->setStatusLabel(result.statusLabel);
        current->second->markLoaded();
    }
}

} // namespace WindowTools
