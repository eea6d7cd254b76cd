#pragma once

#include "Platform/Combine/Combine.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace WindowTools {

// What one display-reconfiguration callback means, coarsely.
enum class WakeDisplayReconfigurationEvent { began, displayAdded, displayRemoved, completed };

// Whether a reconfiguration is running, and how many callbacks there have been: read it twice to learn whether
// one happened in between.
struct WakeDisplayReconfigurationState {
    std::uint64_t generation = 0;
    bool isInProgress = false;

    friend bool operator==(const WakeDisplayReconfigurationState&, const WakeDisplayReconfigurationState&) = default;
};

// The display-reconfiguration callback as two in-process streams (one record per callback; zero to three events per
// callback) and a state under a lock. Streams deliver on the main thread, a callback's record before its events;
// the state is updated before anyone is told.
class WakeDisplayReconfigurationMonitor : public std::enable_shared_from_this<WakeDisplayReconfigurationMonitor> {
public:
    struct Change {
        std::uint32_t displayID = 0;
        // The callback's change-summary flags, unchanged.
        std::uint32_t flags = 0;
        std::uint64_t generation = 0;

        friend bool operator==(const Change&, const Change&) = default;
    };

    // The process-wide monitor, registered with the display callback for the life of the process.
    static std::shared_ptr<WakeDisplayReconfigurationMonitor> shared();
    // Tests: the next `shared()` makes a monitor registered with the machine installed then.
    static void resetSharedForTesting();

    // A monitor registered with the display callback until it goes.
    static std::shared_ptr<WakeDisplayReconfigurationMonitor> make();
    ~WakeDisplayReconfigurationMonitor();

    Combine::AnyPublisher<Change> detailsPublisher() const { return details_.eraseToAnyPublisher(); }
    Combine::AnyPublisher<WakeDisplayReconfigurationEvent> eventPublisher() const {
        return subject_.eraseToAnyPublisher();
    }
    WakeDisplayReconfigurationState state() const;

    // The callback's work, on whatever thread it comes.
    void handleReconfiguration(std::uint32_t displayID, std::uint32_t flags);

    // The events one callback's flags give.
    static std::vector<WakeDisplayReconfigurationEvent> events(std::uint32_t flags);

private:
    WakeDisplayReconfigurationMonitor() = default;
    void deliver(const Change& change, const std::vector<WakeDisplayReconfigurationEvent>& events) const;

    Combine::PassthroughSubject<Change> details_;
    mutable std::mutex lock_;
    Combine::PassthroughSubject<WakeDisplayReconfigurationEvent> subject_;
    WakeDisplayReconfigurationState state_;
};

} // namespace WindowTools
