#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Simulator {
class Machine;
}
class NSWindow;

// The program's windows by machine number. While there is one, the registry hears the machine's changes (and
// brings them to the windows and the application on the main thread, once per burst) and the events sent to
// this program (which it routes to their windows). With no window it listens to nothing.
class NSWindowRegistry {
public:
    static NSWindowRegistry& shared();

    void add(NSWindow* window, const std::shared_ptr<Simulator::Machine>& machine);
    void remove(NSWindow* window);
    std::shared_ptr<NSWindow> window(std::int64_t windowNumber) const;
    // Front to back as the machine orders them.
    std::vector<std::shared_ptr<NSWindow>> windows() const;

    // Brings the machine's changes to every window and to the application (main thread).
    void synchronize();

private:
    NSWindowRegistry() = default;
    void startListening(const std::shared_ptr<Simulator::Machine>& machine);
    void stopListeningLocked();
    void route(const std::shared_ptr<class NSEvent>& event, bool toThisApplication);

    mutable std::recursive_mutex mutex_;
    std::map<std::int64_t, NSWindow*> windows_;
    std::weak_ptr<Simulator::Machine> machine_;
    std::uint64_t changeObserver_ = 0;
    std::uint64_t eventSink_ = 0;
    bool synchronizePending_ = false;
    // The window the pointer was last over, for exits.
    std::optional<std::int64_t> pointerWindow_;
};
