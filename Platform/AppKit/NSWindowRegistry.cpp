/*
 * Keeps raw window pointers under their machine numbers and turns machine changes and events into
 * calls on those windows. Adding the first window subscribes to the machine and to the
 * application's events, and removing the last one unsubscribes. Changes may arrive on any thread,
 * so the observer only queues a pass on the main queue. Events go through the routing step, which
 * notices the pointer leaving a window before the application gets the event. One mutex guards the
 * shared state, and windows are called back with it released.
 */
#include "Platform/AppKit/NSWindowRegistry.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>

NSWindowRegistry& NSWindowRegistry::shared() {
    static NSWindowRegistry* registry = new NSWindowRegistry();
    return *registry;
}

// A second window with the same number replaces the first. The subscription is renewed only when
// the machine differs or nothing is being listened to.
void NSWindowRegistry::add(NSWindow* window, const std::shared_ptr<Simulator::Machine>& machine) {
    std::lock_guard lock(mutex_);
    windows_[window->windowNumber()] = window;
    if (machine_.lock() != machine || changeObserver_ == 0) {
        stopListeningLocked();
        startListening(machine);
    }
}

void NSWindowRegistry::remove(NSWindow* window) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window->windowNumber());
    // The pointer is compared too, so a window whose number has since been taken by another does
    // not remove its successor.
    if (found != windows_.end() && found->second == window) {
        windows_.erase(found);
    }
    if (windows_.empty()) {
        stopListeningLocked();
    }
}

std::shared_ptr<NSWindow> NSWindowRegistry::window(std::int64_t windowNumber) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(windowNumber);
    // The map does not keep windows alive, so a window whose last owner has let go comes back as
    // null.
    return found == windows_.end() ? nullptr : found->second->weak_from_this().lock();
}

std::vector<std::shared_ptr<NSWindow>> NSWindowRegistry::windows() const {
    std::vector<std::shared_ptr<NSWindow>> result;
    std::lock_guard lock(mutex_);
    auto machine = machine_.lock();
    if (!machine) {
        return result;
    }
    // The machine supplies the order. Its windows that are not registered here are skipped, and
    // registered ones it does not list are left out.
    for (const auto& window : machine->windowsFrontToBack()) {
        auto found = windows_.find(window.id);
        if (found != windows_.end()) {
            if (auto held = found->second->weak_from_this().lock()) {
                result.push_back(std::move(held));
            }
        }
    }
    return result;
}

void NSWindowRegistry::startListening(const std::shared_ptr<Simulator::Machine>& machine) {
    machine_ = machine;
    changeObserver_ = machine->addChangeObserver([](std::uint64_t) {
        auto& registry = NSWindowRegistry::shared();
        {
            std::lock_guard lock(registry.mutex_);
            // If three changes arrive before the main queue runs, the first queues a pass and the
            // other two return here.
            if (registry.synchronizePending_) {
                return;
            }
            registry.synchronizePending_ = true;
        }
        Foundation::DispatchQueue::main().async([] { NSWindowRegistry::shared().synchronize(); });
    });
    eventSink_ = NSEvent::addApplicationEventSink(
        [](const std::shared_ptr<NSEvent>& event, bool toThisApplication) {
            NSWindowRegistry::shared().route(event, toThisApplication);
        });
}

void NSWindowRegistry::stopListeningLocked() {
    if (auto machine = machine_.lock(); machine && changeObserver_ != 0) {
        machine->removeChangeObserver(changeObserver_);
    }
    changeObserver_ = 0;
    if (eventSink_ != 0) {
        NSEvent::removeApplicationEventSink(eventSink_);
        eventSink_ = 0;
    }
    machine_.reset();
    pointerWindow_.reset();
}

void NSWindowRegistry::synchronize() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before any state is read, so a change arriving during the pass queues another
        // one instead of being lost.
        synchronizePending_ = false;
    }
    // Strong references are collected first, so a window may add or remove windows during its
    // callback without disturbing the loop.
    std::vector<std::shared_ptr<NSWindow>> all;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : windows_) {
            if (auto held = entry.second->weak_from_this().lock()) {
                all.push_back(std::move(held));
            }
        }
    }
    for (const auto& window : all) {
        window->synchronizeWithMachine();
    }
    NSApplication::shared().synchronizeWithMachine();
}

void NSWindowRegistry::route(const std::shared_ptr<NSEvent>& event, bool toThisApplication) {
    auto type = event->type();
    bool pointer = type != NSEventTypeKeyDown && type != NSEventTypeKeyUp && type != NSEventTypeFlagsChanged;
    if (pointer) {
        // An event that went elsewhere means the pointer left the window it was over.
        std::optional<std::int64_t> over;
        if (toThisApplication && event->windowNumber() != 0) {
            over = event->windowNumber();
        }
        // Moving from window 5 to window 7 sets this to 5 and remembers 7. A further event over 7
        // leaves it empty, so the exit is told once.
        std::optional<std::int64_t> left;
        {
            std::lock_guard lock(mutex_);
            if (pointerWindow_ != over) {
                left = pointerWindow_;
                pointerWindow_ = over;
            }
        }
        if (left) {
            if (auto window = this->window(*left)) {
                window->pointerDidLeave();
            }
        }
    }
    if (toThisApplication) {
        NSApplication::shared().sendEvent(event);
    }
}
