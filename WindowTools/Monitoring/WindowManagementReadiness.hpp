#pragma once

#include "Platform/Combine/Combine.hpp"
#include "WindowTools/Monitoring/NeverPublisher.hpp"
#include "Platform/Combine/Schedulers/Scheduler.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "WindowTools/Monitoring/WakeDisplayReadiness.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace WindowTools {

// Whether windows and desktops can be read and changed safely now, and if so what the last disturbance was.
enum class WMReadinessState { unstable, wakeAndStable, screenParametersUpdateAndStable, displayConfigurationAndStable };

inline bool isReady(WMReadinessState state) { return state != WMReadinessState::unstable; }
std::string description(WMReadinessState state);

// One Accessibility window of the application the stability check examines.
struct WindowManagementAXWindowState {
    std::uint32_t windowID = 0;
    std::optional<std::uint64_t> spaceID;

    friend bool operator==(const WindowManagementAXWindowState&, const WindowManagementAXWindowState&) = default;
};

// A gate that closes at once when the machine sleeps, the screen parameters change, a display reconfiguration
// begins or adds or removes a display, or the session is locked or switched away; it opens again once the displays
// read ready after a wake run, the session is back, and the window server looks stable (or 10 s have passed).
//
// The stability check asks another application through Accessibility: every call is bounded by a short messaging
// timeout, and no check runs under the gate's lock (the check at a wait's start runs as soon as the input that
// opened the gate lets go of it). Only a wake event or the initial evaluation makes the displays ready again.
class WindowManagementReadiness : public std::enable_shared_from_this<WindowManagementReadiness> {
public:
    struct Inputs {
        bool initialScreenReady = true;
        bool initialSessionReady = true;
        Combine::AnyPublisher<WakeEvent> wakeEvents = neverPublisher<WakeEvent>();
        Combine::AnyPublisher<Combine::Void> sleepEvents = neverPublisher<Combine::Void>();
        Combine::AnyPublisher<Combine::Void> screenParameterEvents = neverPublisher<Combine::Void>();
        Combine::AnyPublisher<bool> sessionReadinessEvents = neverPublisher<bool>();
        Combine::AnyPublisher<WakeDisplayReconfigurationEvent> displayReconfigurationEvents = neverPublisher<WakeDisplayReconfigurationEvent>();
        std::function<bool()> currentwindowManagementReadiness;
        bool evaluatesInitialwindowManagementReadiness = true;
        std::function<Combine::AnyPublisher<Foundation::Date>()> tickPublisher;
        std::function<Foundation::Date()> now;
        double maximumWindowServerWait = 10.0;
        std::function<bool()> isWindowServerStable;
    };

    static std::shared_ptr<WindowManagementReadiness> shared();
    static void resetSharedForTesting();
    static Inputs defaultInputs();
    static std::shared_ptr<WindowManagementReadiness> make(Inputs inputs);

    WMReadinessState state() const;
    // The state, consecutive duplicates removed; the current state first. A change reaches subscribers on the
    // thread that made it, with the gate's lock held.
    Combine::AnyPublisher<WMReadinessState> statePublisher() const;

    // Default inputs.
    static Combine::AnyPublisher<bool> makeSessionReadinessEvents();
    static Combine::AnyPublisher<Foundation::Date> makeTickPublisher();
    static bool currentDisplayReadiness();
    static bool isWindowServerStable();

    // The frontmost application with the most large ordinary windows has a desktop for each of them.
    using AXWindowStates = std::function<std::optional<std::vector<WindowManagementAXWindowState>>(
        std::int32_t processIdentifier, const std::set<std::uint32_t>& windowNumbers)>;
    static bool isWindowServerStable(const std::vector<CGWindowInfo>& windows, const AXWindowStates& axWindowStates);
    static std::optional<std::vector<WindowManagementAXWindowState>>
    axWindowStates(std::int32_t processIdentifier, const std::set<std::uint32_t>& windowNumbers);
    // The bound on each Accessibility call of the stability check.
    static constexpr float axMessagingTimeout = 0.25f;

    explicit WindowManagementReadiness(Inputs inputs);

private:
    void subscribe();
    void updateDisplayReadiness(bool isReady, std::optional<WMReadinessState> reason);
    void updateSessionReadiness(bool ready);
    void recomputeReadinessGateLocked();
    void markUnstable();
    void startSettleWaitLocked();
    // Checks the start of a wait that has just begun; called by whatever opened the gate, outside the lock.
    void checkSettleStart();
    void endSettleWaitLocked();
    void checkSettle(std::uint64_t wait, Foundation::Date start, Foundation::Date date);
    void applySettledReadinessLocked(bool ready);
    void evaluateDisplayReadiness();

    Inputs inputs_;
    mutable std::recursive_mutex lock_;
    Combine::CurrentValueSubject<WMReadinessState> subject_{WMReadinessState::unstable};
    Combine::CurrentValueSubject<bool> displayReadinessSubject_;
    Combine::CurrentValueSubject<bool> sessionReadinessSubject_;
    Combine::CurrentValueSubject<bool> readinessGateSubject_;
    WMReadinessState nextStableState_ = WMReadinessState::wakeAndStable;
    std::vector<Combine::AnyCancellable> cancellables_;

    // The running settle wait: its number and its ticks.
    std::uint64_t settleWait_ = 0;
    bool settleWaitActive_ = false;
    Combine::AnyCancellable settleTicks_;
    // The wait that has begun and whose start is still to be checked.
    std::optional<std::pair<std::uint64_t, Foundation::Date>> settleStart_;
};

} // namespace WindowTools
