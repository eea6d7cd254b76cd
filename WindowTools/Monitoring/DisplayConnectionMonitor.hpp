#pragma once

#include "Platform/Combine/Combine.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace WindowTools {

// The connected displays, published once the online list has read the same three times in a row (one settle
// interval apart, no reconfiguration running) after a change; with sleep and wake, and which connected displays
// are ready for window work. Displays connected before a sleep that come back within 30 s of the wake are not
// reported as newly connected. A readiness signal with some display ready publishes the current sets again, so
// whoever waits for a display to become ready hears of it. Confined to the main thread.
class DisplayConnectionMonitor : public std::enable_shared_from_this<DisplayConnectionMonitor> {
public:
    struct Change {
        std::set<std::string> connectedDisplayIdentifiers;
        std::set<std::string> newlyConnectedDisplayIdentifiers;
        std::set<std::string> disconnectedDisplayIdentifiers;
        std::uint64_t generation = 0;
        // The last reconfiguration record received, if any.
        std::optional<WakeDisplayReconfigurationMonitor::Change> reconfiguration;

        friend bool operator==(const Change&, const Change&) = default;
    };

    struct Signal {
        enum class Kind { reconfiguration, reconfigured, sleep, wake, readinessChanged };
        Kind kind = Kind::reconfigured;
        // For `reconfiguration`.
        WakeDisplayReconfigurationMonitor::Change change;

        static Signal reconfiguration(WakeDisplayReconfigurationMonitor::Change change) {
            return Signal{Kind::reconfiguration, change};
        }
        static Signal reconfigured() { return Signal{Kind::reconfigured, {}}; }
        static Signal sleep() { return Signal{Kind::sleep, {}}; }
        static Signal wake() { return Signal{Kind::wake, {}}; }
        static Signal readinessChanged() { return Signal{Kind::readinessChanged, {}}; }
        friend bool operator==(const Signal&, const Signal&) = default;
    };

    using OnlineDisplayIdentifiersProvider = std::function<std::optional<std::set<std::string>>()>;
    using ReadyDisplayIdentifiersProvider = std::function<std::set<std::string>()>;
    using WakeRecoveryTimeoutProvider = std::function<Combine::AnyPublisher<Combine::Void>()>;

    static constexpr Concurrency::Duration settleLimit = Concurrency::Duration(30'000'000'000);

    // The process-wide monitor over the shared reconfiguration monitor, readiness gate and desktop observer.
    static std::shared_ptr<DisplayConnectionMonitor> shared();
    static void resetSharedForTesting();

    // `signals` must deliver on the main thread.
    static std::shared_ptr<DisplayConnectionMonitor>
    make(Combine::AnyPublisher<Signal> signals, OnlineDisplayIdentifiersProvider onlineDisplayIdentifiersProvider,
         ReadyDisplayIdentifiersProvider readyDisplayIdentifiersProvider, Concurrency::Duration settleInterval,
         std::function<bool()> isReconfiguring, WakeRecoveryTimeoutProvider wakeRecoveryTimeoutProvider);
    ~DisplayConnectionMonitor();

    Combine::AnyPublisher<Change> changePublisher() const { return changes_.eraseToAnyPublisher(); }
    // Only `sleep` and `wake`.
    Combine::AnyPublisher<Signal> lifecyclePublisher() const { return lifecycle_.eraseToAnyPublisher(); }
    std::set<std::string> readyDisplayIdentifiers() const;
    const std::set<std::string>& connectedDisplayIdentifiers() const { return connectedDisplayIdentifiers_; }
    std::uint64_t generation() const { return generation_; }
    bool isSettling() const { return settleTask_.has_value(); }

    void handle(const Signal& signal);

    // Default providers, main thread.
    // The UUID text of every online display; nothing when the list cannot be read or some display's UUID cannot.
    static std::optional<std::set<std::string>> onlineDisplayIdentifiers();
    static bool defaultIsReconfiguring();
    static std::set<std::string> defaultReadyDisplayIdentifiers();
    static Combine::AnyPublisher<Combine::Void> defaultWakeRecoveryTimeout();

    struct Private {};
    DisplayConnectionMonitor(Private, OnlineDisplayIdentifiersProvider online, ReadyDisplayIdentifiersProvider ready,
                             Concurrency::Duration settleInterval, std::function<bool()> isReconfiguring,
                             WakeRecoveryTimeoutProvider wakeRecoveryTimeoutProvider);

private:
    void scheduleSettle();
    static Concurrency::Task<void> settle(std::weak_ptr<DisplayConnectionMonitor> weak, std::uint64_t generation);
    bool commitConnectionChange(const std::optional<std::set<std::string>>& candidate);
    void wakeRecoveryTimedOut();

    Combine::PassthroughSubject<Signal> lifecycle_;
    std::uint64_t settleGeneration_ = 0;
    std::optional<WakeDisplayReconfigurationMonitor::Change> lastReconfiguration_;
    std::optional<Concurrency::TaskHandle<void>> settleTask_;
    Concurrency::Duration settleInterval_;
    std::function<bool()> isReconfiguring_;
    std::uint64_t generation_ = 0;
    Combine::PassthroughSubject<Change> changes_;
    OnlineDisplayIdentifiersProvider onlineDisplayIdentifiersProvider_;
    ReadyDisplayIdentifiersProvider readyDisplayIdentifiersProvider_;
    WakeRecoveryTimeoutProvider wakeRecoveryTimeoutProvider_;
    Combine::AnyCancellable subscription_;
    Combine::AnyCancellable wakeRecoveryTimeout_;
    bool hasConnectionBaseline_ = false;
    std::set<std::string> lastStableDisplayIdentifiers_;
    std::set<std::string> wakeRecoveryDisplayIdentifiers_;
    bool isSleeping_ = false;
    std::set<std::string> connectedDisplayIdentifiers_;
};

} // namespace WindowTools
