/*
 * Turns the simulated machine's input into NSEvent objects and passes them to handlers. Monitors
 * and sinks sit in one registry under a mutex; while it holds any, it observes the machine, and
 * each input is queued to the main thread. There `dispatch` builds the event, runs the matching
 * monitors in the order they were added and then the sinks, unless a local monitor swallowed the
 * event. Handlers run with the mutex free, so they may add or remove others. Pointer position and
 * pressed buttons are read straight from the machine instead.
 */
#include "Platform/AppKit/NSEvent.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <cctype>

#include <map>
#include <mutex>
#include <vector>

namespace {

CGPoint screenPoint(const Simulator::Machine& machine, CGPoint windowServerPoint) {
    // The point travels as a zero-size rectangle, as the machine converts rectangles; the origin
    // that comes back is the point.
    return machine.appKitRect(CGRect{windowServerPoint, CGSizeZero}).origin;
}

// The text a key gives on the machine's layout: its own text, upper case with Shift for letters.
std::pair<std::string, std::string> keyCharacters(const Simulator::Machine& machine, std::uint16_t keyCode,
                                                  NSEventModifierFlags flags) {
    // The result is the text with Shift applied, then the text without; both are empty when there
    // is no layout or the layout lacks the key.
    auto state = const_cast<Simulator::Machine&>(machine).keyboard().layoutState();
    if (!state.layout) {
        return {};
    }
    auto found = state.layout->find(keyCode);
    if (found == state.layout->end()) {
        return {};
    }
    std::string plain;
    // Encodes each unit as UTF-8 by its size: U+00E9 takes two bytes, 0xC0 | 3 = C3 and 0x80 |
    // 0x29 = A9.
    for (char16_t unit : found->second) {
        if (unit < 0x80) {
            plain.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            plain.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            plain.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            plain.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            plain.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            plain.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    std::string shown = plain;
    if (flags & NSEventModifierFlagShift) {
        for (auto& character : shown) {
            character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        }
    }
    return {shown, plain};
}

// Handed to the caller as the means to remove a monitor. It holds only the number, so letting go
// of the token does not remove the monitor.
class MonitorToken final : public NSObject {
public:
    explicit MonitorToken(std::uint64_t id) : id(id) {}
    const std::uint64_t id;
};

// Every monitor of the process. While there is at least one, the registry listens to the machine's input
// stream and hands each event to the main thread; with none it does not listen at all.
class EventMonitors {
public:
    static EventMonitors& shared() {
        static EventMonitors registry;
        return registry;
    }

    std::shared_ptr<NSObject> add(NSEventMask mask, NSEvent::LocalMonitorHandler local,
                                  NSEvent::GlobalMonitorHandler global) {
        std::lock_guard lock(mutex_);
        // Monitors and sinks share one rising counter, so the key order of each map is the order
        // of adding.
        auto id = nextID_++;
        monitors_.emplace(id, Monitor{mask, std::move(local), std::move(global)});
        observeCurrentMachineLocked();
        return std::make_shared<MonitorToken>(id);
    }

    void remove(std::uint64_t id) {
        // Declared before the lock so that it is destroyed after the unlock: freeing a handler may
        // run code that calls back into the registry, and the mutex is not recursive.
        Monitor removed;
        std::lock_guard lock(mutex_);
        if (auto found = monitors_.find(id); found != monitors_.end()) {
            removed = std::move(found->second);
            monitors_.erase(found);
        }
        // Monitors and sinks share the one observer, so it goes only when both maps are empty.
        if (monitors_.empty() && sinks_.empty()) {
            stopObservingLocked();
        }
    }

    std::uint64_t addSink(NSEvent::ApplicationEventSink sink) {
        std::lock_guard lock(mutex_);
        auto id = nextID_++;
        sinks_.emplace(id, std::move(sink));
        observeCurrentMachineLocked();
        return id;
    }

    void removeSink(std::uint64_t id) {
        NSEvent::ApplicationEventSink removed;
        std::lock_guard lock(mutex_);
        if (auto found = sinks_.find(id); found != sinks_.end()) {
            removed = std::move(found->second);
            sinks_.erase(found);
        }
        if (monitors_.empty() && sinks_.empty()) {
            stopObservingLocked();
        }
    }

private:
    struct Monitor {
        NSEventMask mask = 0;
        NSEvent::LocalMonitorHandler local;
        NSEvent::GlobalMonitorHandler global;
    };

    // Called with the mutex held. Keeps the observer if it is already on the current machine, else
    // moves it there; this runs as a monitor or sink is added, so a new current machine is noticed
    // then.
    void observeCurrentMachineLocked() {
        auto machine = Simulator::Machine::current();
        if (observerToken_ != 0 && machine_.lock() == machine) {
            return;
        }
        stopObservingLocked();
        // Captured weakly so that neither the observer nor a queued event keeps the machine alive.
        std::weak_ptr<Simulator::Machine> weakMachine = machine;
        observerToken_ = machine->input().addObserver([weakMachine](const Simulator::InputEvent& event) {
            Foundation::DispatchQueue::main().async(
                [event, weakMachine] { EventMonitors::shared().dispatch(event, weakMachine); });
        });
        machine_ = machine;
    }

    void stopObservingLocked() {
        // A machine already gone needs no removal; either way the token returns to 0, which stands
        // for no observer.
        if (auto machine = machine_.lock(); machine && observerToken_ != 0) {
            machine->input().removeObserver(observerToken_);
        }
        observerToken_ = 0;
        machine_.reset();
    }

    // On the main thread. Handlers run outside the lock; one removed meanwhile is skipped.
    void dispatch(const Simulator::InputEvent& input, const std::weak_ptr<Simulator::Machine>& weakMachine) {
        auto machine = weakMachine.lock();
        if (!machine) {
            return;
        }
        // Local means aimed at this program's own process; an input with target 0 goes to the
        // global monitors.
        bool local = input.targetPID != 0 && input.targetPID == machine->hostPID();
        NSEvent::Fields fields;
        // The number is carried over unchanged, so both enums must use the same values.
        fields.type = static_cast<NSEventType>(input.type);
        fields.location = screenPoint(*machine, input.location);
        fields.windowNumber = input.window.value_or(0);
        fields.buttonNumber = input.buttonNumber;
        fields.clickCount = input.clickCount;
        fields.scrollingDeltaX = input.scrollingDeltaX;
        fields.scrollingDeltaY = input.scrollingDeltaY;
        fields.hasPreciseScrollingDeltas = input.hasPreciseScrollingDeltas;
        fields.timestamp = input.timestamp;
        fields.eventNumber = static_cast<std::int64_t>(input.eventNumber);
        fields.keyCode = input.keyCode;
        fields.modifierFlags = input.modifierFlags;
        if (input.type == Simulator::InputEventType::keyDown || input.type == Simulator::InputEventType::keyUp) {
            // The order matters: text with Shift first, then without, the latter being what
            // `NSEventSpecialKeyOf` reads.
            std::tie(fields.characters, fields.charactersIgnoringModifiers) =
                keyCharacters(*machine, input.keyCode, input.modifierFlags);
        }
        if (local && input.window) {
            if (auto window = NSWindow::windowWithWindowNumber(*input.window)) {
                fields.window = window;
                auto frame = window->frame();
                // Relative to the window's origin: (500, 400) on screen in a window at (300, 100)
                // gives (200, 300).
                fields.windowLocation = CGPointMake(fields.location.x - frame.origin.x, fields.location.y - frame.origin.y);
            }
        }
        auto event = std::make_shared<NSEvent>(fields);
        NSEventMask bit = NSEventMaskFromType(fields.type);

        std::vector<std::uint64_t> ids;
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : monitors_) {
                // A monitor is added with just one of the two handlers, so the one it has decides
                // which events it sees.
                if ((entry.second.mask & bit) && (local ? bool(entry.second.local) : bool(entry.second.global))) {
                    ids.push_back(entry.first);
                }
            }
        }
        // Each id is looked up again before its call, as an earlier handler may have removed it.
        for (auto id : ids) {
            Monitor monitor;
            {
                std::lock_guard lock(mutex_);
                auto found = monitors_.find(id);
                if (found == monitors_.end()) {
                    continue;
                }
                // Copied so that the handler stays alive if it removes its own monitor while
                // running.
                monitor = found->second;
            }
            if (local) {
                // Each local monitor sees what the one before it passed on; a swallowed event goes no further.
                event = monitor.local(event);
                if (!event) {
                    return;
                }
            } else {
                monitor.global(event);
            }
        }
        // Copied under the lock, so what a sink adds or removes takes effect from the next event.
        std::vector<NSEvent::ApplicationEventSink> sinks;
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : sinks_) {
                sinks.push_back(entry.second);
            }
        }
        for (const auto& sink : sinks) {
            sink(event, local);
        }
    }

    std::mutex mutex_;
    std::map<std::uint64_t, Monitor> monitors_;
    std::map<std::uint64_t, NSEvent::ApplicationEventSink> sinks_;
    // Starts at 1, as `addApplicationEventSink` answers 0 for an empty sink.
    std::uint64_t nextID_ = 1;
    std::weak_ptr<Simulator::Machine> machine_;
    std::uint64_t observerToken_ = 0;
};

} // namespace

CGPoint NSEvent::mouseLocation() {
    auto machine = Simulator::Machine::current();
    return screenPoint(*machine, machine->input().pointerLocation());
}

std::uint64_t NSEvent::pressedMouseButtons() {
    return Simulator::Machine::current()->input().pressedMouseButtons();
}

std::shared_ptr<NSObject> NSEvent::addLocalMonitorForEventsMatchingMask(NSEventMask mask, LocalMonitorHandler handler) {
    // An empty handler would make a monitor that `dispatch` never picks, so none is added.
    if (!handler) {
        return nullptr;
    }
    return EventMonitors::shared().add(mask, std::move(handler), nullptr);
}

std::shared_ptr<NSObject> NSEvent::addGlobalMonitorForEventsMatchingMask(NSEventMask mask,
                                                                        GlobalMonitorHandler handler) {
    if (!handler) {
        return nullptr;
    }
    return EventMonitors::shared().add(mask, nullptr, std::move(handler));
}

void NSEvent::removeMonitor(const std::shared_ptr<NSObject>& monitor) {
    // Null or an object of another type casts to null and is ignored.
    if (auto token = std::dynamic_pointer_cast<MonitorToken>(monitor)) {
        EventMonitors::shared().remove(token->id);
    }
}

std::uint64_t NSEvent::addApplicationEventSink(ApplicationEventSink sink) {
    if (!sink) {
        return 0;
    }
    return EventMonitors::shared().addSink(std::move(sink));
}

void NSEvent::removeApplicationEventSink(std::uint64_t token) { EventMonitors::shared().removeSink(token); }
