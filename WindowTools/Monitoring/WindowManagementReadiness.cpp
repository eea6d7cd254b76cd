/*
 * Decides when windows can be managed and publishes that as a state. Inputs set two flags, display
 * and session readiness, whose conjunction is a gate. When the gate closes, the state becomes
 * unstable at once; when it opens, a settle wait polls the window server and publishes the
 * remembered stable state once the server answers or time runs out. Methods ending in Locked
 * expect lock_ to be held, and whoever may have opened the gate must call checkSettleStart() after
 * letting go of it, because that check talks to another application.
 */
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"

#include "accessibility-element/AXElementAttributes.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXPrivate.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/TimerPublisher.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "WindowTools/Monitoring/ResettableShared.hpp"
#include "WindowTools/Monitoring/SleepEventPublisher.hpp"
#include "WindowTools/Monitoring/WakeEventPublisher.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"

#include <map>

namespace WindowTools {

std::string description(WMReadinessState state) {
    switch (state) {
    case WMReadinessState::unstable:
        return "unstable";
    case WMReadinessState::wakeAndStable:
        return "wakeAndStable";
    case WMReadinessState::screenParametersUpdateAndStable:
        return "screenParametersUpdateAndStable";
    case WMReadinessState::displayConfigurationAndStable:
        return "displayConfigurationAndStable";
    }
    // Reached only for a value that is none of the enumerators. Leaving out a default lets the
    // compiler warn when a new state is not handled.
    return "unstable";
}

// MARK: - Creation

std::shared_ptr<WindowManagementReadiness> WindowManagementReadiness::shared() {
    return sharedSlot<WindowManagementReadiness>().get([] { return make(defaultInputs()); });
}

void WindowManagementReadiness::resetSharedForTesting() { sharedSlot<WindowManagementReadiness>().reset(); }

WindowManagementReadiness::Inputs WindowManagementReadiness::defaultInputs() {
    auto main = Combine::ExecutorScheduler::mainActor();
    auto toVoid = [](const Foundation::Notification&) { return Combine::Void{}; };
    auto reconfigurations = WakeDisplayReconfigurationMonitor::shared()->eventPublisher();
    Inputs inputs;
    // Both trigger groups and no required displays: a sample every 0.3 seconds, 2 stable ticks, 5
    // seconds of minimum stability and at most 30 seconds of waiting.
    inputs.wakeEvents =
        WakeEventPublisher(main, WakeEventPublisher::Source::systemWake | WakeEventPublisher::Source::displayConfiguration,
                           [] { return std::set<std::string>(); }, 0.3, 2, 5.0, 30.0)
            .eraseToAnyPublisher();
    inputs.sleepEvents = SleepEventPublisher(main).eraseToAnyPublisher();
    inputs.screenParameterEvents = Foundation::NotificationCenter::defaultCenter()
                                       .publisher(NSApplicationDidChangeScreenParametersNotification)
                                       .map(toVoid);
    inputs.sessionReadinessEvents = makeSessionReadinessEvents();
    inputs.displayReconfigurationEvents = reconfigurations;
    inputs.currentwindowManagementReadiness = [] { return currentDisplayReadiness(); };
    inputs.tickPublisher = [] { return makeTickPublisher(); };
    inputs.now = [] { return Foundation::Date::now(); };
    inputs.maximumWindowServerWait = 10.0;
    inputs.isWindowServerStable = [] { return isWindowServerStable(); };
    return inputs;
}

std::shared_ptr<WindowManagementReadiness> WindowManagementReadiness::make(Inputs inputs) {
    auto gate = std::make_shared<WindowManagementReadiness>(std::move(inputs));
    // Subscribing has to wait until the shared pointer exists. Inside the constructor
    // weak_from_this() would be empty, and the sinks would find no gate to act on.
    gate->subscribe();
    return gate;
}

// The subjects read inputs_ in their initializers, so inputs_ has to be declared before them in
// the class.
WindowManagementReadiness::WindowManagementReadiness(Inputs inputs)
    : inputs_(std::move(inputs)), displayReadinessSubject_(inputs_.initialScreenReady),
      sessionReadinessSubject_(inputs_.initialSessionReady),
      readinessGateSubject_(inputs_.initialScreenReady && inputs_.initialSessionReady) {}

void WindowManagementReadiness::subscribe() {
    std::weak_ptr<WindowManagementReadiness> weak = weak_from_this();
    auto keep = [this](Combine::AnyCancellable cancellable) { cancellables_.push_back(std::move(cancellable)); };

    // The gate's own sinks are attached before the inputs, so that the first input value already
    // finds them reacting.
    keep(readinessGateSubject_.filter([](bool open) { return !open; }).sink([weak](bool) {
        if (auto gate = weak.lock()) {
            // When the gate closes through recomputeReadinessGateLocked(), this thread already
            // holds lock_, and markUnstable() takes it once more. The code therefore depends on
            // lock_ being recursive.
            std::lock_guard lock(gate->lock_);
            gate->endSettleWaitLocked();
            gate->markUnstable();
        }
    }));
    keep(readinessGateSubject_.filter([](bool open) { return open; }).sink([weak](bool) {
        if (auto gate = weak.lock()) {
            std::lock_guard lock(gate->lock_);
            // Opening the gate publishes nothing yet; the state stays as it is until the wait ends
            // in checkSettle.
            gate->startSettleWaitLocked();
        }
    }));
    // The gate starts open: its first wait checks the window server before construction ends.
    checkSettleStart();
    keep(inputs_.sessionReadinessEvents.sink([weak](bool ready) {
        if (auto gate = weak.lock()) {
            gate->updateSessionReadiness(ready);
        }
    }));
    keep(inputs_.displayReconfigurationEvents.sink([weak](WakeDisplayReconfigurationEvent event) {
        auto gate = weak.lock();
        if (!gate) {
            return;
        }
        switch (event) {
        case WakeDisplayReconfigurationEvent::began:
            gate->updateDisplayReadiness(false, WMReadinessState::screenParametersUpdateAndStable);
            break;
        case WakeDisplayReconfigurationEvent::displayAdded:
        case WakeDisplayReconfigurationEvent::displayRemoved:
            // Comes after the began callback, which has already closed the gate, and replaces its
            // reason with the more specific one.
            gate->updateDisplayReadiness(false, WMReadinessState::displayConfigurationAndStable);
            break;
        case WakeDisplayReconfigurationEvent::completed:
            // The end of a reconfiguration does not reopen the gate. That takes a ready wake event
            // or a ready result from evaluateDisplayReadiness.
            break;
        }
    }));
    using Input = std::pair<bool, std::optional<WMReadinessState>>;
    auto sleeps = inputs_.sleepEvents.map([](Combine::Void) {
        return Input{false, WMReadinessState::wakeAndStable};
    });
    auto parameters = inputs_.screenParameterEvents.map([](Combine::Void) {
        return Input{false, WMReadinessState::screenParametersUpdateAndStable};
    });
    // Carries no reason, so the one stored when the gate closed survives. After a sleep, a ready
    // wake event leads to wakeAndStable.
    auto wakes = inputs_.wakeEvents.map([](const WakeEvent& event) { return Input{event.isReady(), std::nullopt}; });
    keep(sleeps.merge(parameters, wakes).sink([weak](const Input& input) {
        if (auto gate = weak.lock()) {
            gate->updateDisplayReadiness(input.first, input.second);
        }
    }));
    if (inputs_.evaluatesInitialwindowManagementReadiness) {
        // Put off to a later turn of the main queue, so make() returns without waiting for the
        // display queries. The weak pointer lets the gate go before then.
        Foundation::DispatchQueue::main().async([weak] {
            if (auto gate = weak.lock()) {
                gate->evaluateDisplayReadiness();
            }
        });
    }
}

// MARK: - State

WMReadinessState WindowManagementReadiness::state() const {
    std::lock_guard lock(lock_);
    return subject_.value();
}

Combine::AnyPublisher<WMReadinessState> WindowManagementReadiness::statePublisher() const {
    return subject_.removeDuplicates();
}

void WindowManagementReadiness::updateDisplayReadiness(bool isReady, std::optional<WMReadinessState> reason) {
    {
        std::lock_guard lock(lock_);
        if (reason && !isReady) {
            // From a stable state the new reason is always taken. While unstable, wakeAndStable
            // beats everything, displayConfigurationAndStable beats only the screen-parameters
            // reason, and that one replaces nothing. Example: began stores
            // screenParametersUpdateAndStable, displayAdded raises it to
            // displayConfigurationAndStable, a sleep raises it to wakeAndStable, and a later
            // parameter change leaves it there.
            if (subject_.value() != WMReadinessState::unstable) {
                nextStableState_ = *reason;
            } else if (*reason == WMReadinessState::wakeAndStable) {
                nextStableState_ = *reason;
            } else if (*reason == WMReadinessState::displayConfigurationAndStable &&
                       nextStableState_ != WMReadinessState::wakeAndStable) {
                nextStableState_ = *reason;
            }
        }
        // Must follow the choice of reason: sending can close the gate and turn the state unstable
        // within this call, and the reason would then be judged by the stricter rules for an
        // unstable state.
        if (displayReadinessSubject_.value() != isReady) {
            displayReadinessSubject_.send(isReady);
            recomputeReadinessGateLocked();
        }
    }
    checkSettleStart();
}

void WindowManagementReadiness::updateSessionReadiness(bool ready) {
    {
        std::lock_guard lock(lock_);
        if (!ready) {
            // Losing the session overrides any stored reason, without the ranking used for display
            // changes.
            nextStableState_ = WMReadinessState::wakeAndStable;
        }
        if (sessionReadinessSubject_.value() != ready) {
            sessionReadinessSubject_.send(ready);
            recomputeReadinessGateLocked();
        }
    }
    checkSettleStart();
}

void WindowManagementReadiness::recomputeReadinessGateLocked() {
    bool gate = displayReadinessSubject_.value() && sessionReadinessSubject_.value();
    // Sending only on a real change keeps a repeated input from restarting or ending a wait. The
    // sinks run inside send, with lock_ still held.
    if (readinessGateSubject_.value() != gate) {
        readinessGateSubject_.send(gate);
    }
}

void WindowManagementReadiness::markUnstable() {
    std::lock_guard lock(lock_);
    if (subject_.value() != WMReadinessState::unstable) {
        subject_.send(WMReadinessState::unstable);
    }
}

void WindowManagementReadiness::applySettledReadinessLocked(bool ready) {
    // The stored reason is turned into the published state only here, so it can still change while
    // the wait is running.
    auto next = ready ? nextStableState_ : WMReadinessState::unstable;
    if (subject_.value() != next) {
        subject_.send(next);
    }
}

void WindowManagementReadiness::evaluateDisplayReadiness() {
    // Read before taking the lock, since it queries the displays. A missing function counts as not
    // ready.
    bool ready = inputs_.currentwindowManagementReadiness ? inputs_.currentwindowManagementReadiness() : false;
    {
        std::lock_guard lock(lock_);
        if (displayReadinessSubject_.value() != ready) {
            displayReadinessSubject_.send(ready);
            recomputeReadinessGateLocked();
        }
    }
    checkSettleStart();
}

// MARK: - Waiting for the window server

void WindowManagementReadiness::startSettleWaitLocked() {
    // A wait already under way keeps its start time, and so its time limit.
    if (settleWaitActive_) {
        return;
    }
    settleWaitActive_ = true;
    // Every wait has its own number, which its ticks carry so that checkSettle can recognise those
    // of an older wait.
    auto wait = ++settleWait_;
    auto start = inputs_.now();
    std::weak_ptr<WindowManagementReadiness> weak = weak_from_this();
    settleTicks_ = inputs_.tickPublisher().sink([weak, wait, start](const Foundation::Date& date) {
        if (auto gate = weak.lock()) {
            gate->checkSettle(wait, start, date);
        }
    });
    // The start is checked before any tick, by the input that opened the gate once it has let go of the lock.
    settleStart_ = std::make_pair(wait, start);
}

void WindowManagementReadiness::checkSettleStart() {
    std::optional<std::pair<std::uint64_t, Foundation::Date>> start;
    {
        std::lock_guard lock(lock_);
        // Taken and cleared in one step under the lock, so each pending start is checked by one
        // caller only. Most calls find nothing here.
        start = std::exchange(settleStart_, std::nullopt);
    }
    if (start) {
        // The start is also passed as the current date. Elapsed time is then zero, so with the
        // default limit this check succeeds only if the window server is stable.
        checkSettle(start->first, start->second, start->second);
    }
}

void WindowManagementReadiness::endSettleWaitLocked() {
    settleWaitActive_ = false;
    // Raised at the end as well as at the start: wait 1 ends, the number becomes 2, and the next
    // wait is 3. A late tick or an unchecked start of wait 1 then matches nothing.
    ++settleWait_;
    auto ticks = std::move(settleTicks_);
    ticks.cancel();
}

void WindowManagementReadiness::checkSettle(std::uint64_t wait, Foundation::Date start, Foundation::Date date) {
    {
        std::lock_guard lock(lock_);
        // A cheap first test that spares an outdated tick the slow window check.
        if (!settleWaitActive_ || settleWait_ != wait) {
            return;
        }
    }
    // Outside the lock: the check asks another application.
    bool stable = inputs_.isWindowServerStable ? inputs_.isWindowServerStable() : true;
    // Measured from the tick's date. With ticks every half second and a limit of 10 seconds, about
    // the twentieth tick ends the wait; reaching the limit exactly is enough.
    bool timedOut = date.timeIntervalSince(start) >= inputs_.maximumWindowServerWait;
    if (!stable && !timedOut) {
        return;
    }
    std::lock_guard lock(lock_);
    // The gate may have closed, or a newer wait begun, while the check ran.
    if (!settleWaitActive_ || settleWait_ != wait) {
        return;
    }
    // Ends the wait before the state is published, so no further tick of it can pass the tests
    // above.
    endSettleWaitLocked();
    if (!stable) {
        CoreSupport::Logger::debugAt(CoreSupport::Logger::items("WindowServer settle timed out; proceeding as ready"),
                                     " ",
                                     CoreSupport::LogSite{"WindowTools/WindowManagementReadiness",
                                                          "windowServerSettlePublisher()", __LINE__});
    }
    // A timeout also counts as ready, so a window server that never looks stable delays the stable
    // state but cannot block it.
    applySettledReadinessLocked(true);
}

// MARK: - Default inputs

Combine::AnyPublisher<bool> WindowManagementReadiness::makeSessionReadinessEvents() {
    auto& workspace = NSWorkspace::sharedWorkspace().notificationCenter();
    auto& distributed = Foundation::NotificationCenter::distributedCenter();
    auto as = [](bool value) { return [value](const Foundation::Notification&) { return value; }; };
    // Resigning the session or locking the screen gives false; becoming active or unlocking gives
    // true. The locked and unlocked notifications come from the distributed center, the other two
    // from the workspace, and all are passed on through the main actor.
    return workspace.publisher(NSWorkspaceSessionDidResignActiveNotification)
        .map(as(false))
        .merge(distributed.publisher(screenIsLockedNotification).map(as(false)),
               workspace.publisher(NSWorkspaceSessionDidBecomeActiveNotification).map(as(true)),
               distributed.publisher(screenIsUnlockedNotification).map(as(true)))
        .receiveOn(Combine::ExecutorScheduler::mainActor());
}

Combine::AnyPublisher<Foundation::Date> WindowManagementReadiness::makeTickPublisher() {
    return Foundation::TimerPublisher(Concurrency::milliseconds(500), Combine::ExecutorScheduler::mainActor())
        .eraseToAnyPublisher();
}

bool WindowManagementReadiness::currentDisplayReadiness() {
    // The space reading is skipped when the hardware is not ready. Unlike a wake event, this is a
    // single reading with no demand that it stay unchanged.
    if (!WakeEventPublisher::displayHardwareReadiness({}).isReady()) {
        return false;
    }
    return WakeEventPublisher::isDisplaySpaceReady({});
}

bool WindowManagementReadiness::isWindowServerStable() {
    return isWindowServerStable(CGWindowsUtils::windowInfos(kCGWindowListOptionOnScreenOnly), axWindowStates);
}

bool WindowManagementReadiness::isWindowServerStable(const std::vector<CGWindowInfo>& windows,
                                                     const AXWindowStates& axWindowStates) {
    std::vector<const CGWindowInfo*> qualifying;
    for (const auto& window : windows) {
        // Keeps ordinary visible windows: layer 0, a known alpha above zero, and at least 50 by
        // 50, so 50 by 50 passes and 49 by 300 does not. A window without an alpha value is left
        // out.
        if (window.ownerPID > 0 && window.windowNumber != 0 && window.layer == 0 && window.alpha &&
            *window.alpha > 0 && window.bounds.size.width >= 50 && window.bounds.size.height >= 50) {
            qualifying.push_back(&window);
        }
    }
    // With no window to ask about there is nothing to wait for.
    if (qualifying.empty()) {
        return true;
    }
    std::map<std::int32_t, int> counts;
    for (const auto* window : qualifying) {
        ++counts[window->ownerPID];
    }
    // The owner of the first window, front to back, among the owners with the most windows.
    std::int32_t chosen = qualifying.front()->ownerPID;
    int best = 0;
    for (const auto* window : qualifying) {
        // Strictly greater, so a tie goes to the owner met first: owners 10, 20, 20, 10, 30 count
        // 2, 2 and 1, and 10 is chosen.
        if (counts[window->ownerPID] > best) {
            best = counts[window->ownerPID];
            chosen = window->ownerPID;
        }
    }
    std::set<std::uint32_t> numbers;
    for (const auto* window : qualifying) {
        if (window->ownerPID == chosen) {
            numbers.insert(window->windowNumber);
        }
    }
    // No answer from the application becomes an empty list, which reads as not stable below.
    auto states = axWindowStates(chosen, numbers).value_or(std::vector<WindowManagementAXWindowState>());
    std::erase_if(states, [&](const auto& state) { return !numbers.contains(state.windowID); });
    // all_of is true for an empty list, hence the separate test. Not every number has to be found:
    // for windows 5 and 6, an answer with only 5 is stable if 5 has a space.
    return !states.empty() &&
           std::all_of(states.begin(), states.end(), [](const auto& state) { return state.spaceID.has_value(); });
}

std::optional<std::vector<WindowManagementAXWindowState>>
WindowManagementReadiness::axWindowStates(std::int32_t processIdentifier, const std::set<std::uint32_t>& windowNumbers) {
    auto application = AXUIElementCreateApplication(processIdentifier);
    // An application that does not answer must not hold up whoever checks.
    AXUIElementSetMessagingTimeout(application, axMessagingTimeout);
    auto windows = AccessibilityElement::windows(application);
    // No window list at all gives nullopt, while a list with no matching window gives an empty
    // vector.
    if (!windows) {
        return std::nullopt;
    }
    std::vector<WindowManagementAXWindowState> states;
    for (const auto& window : *windows) {
        // The timeout belongs to the element it is set on, so setting it on the application does
        // not cover the calls made on its windows.
        AXUIElementSetMessagingTimeout(window, axMessagingTimeout);
        CGWindowID number = 0;
        // A window whose number cannot be read is skipped instead of failing the whole query.
        if (_AXUIElementGetWindow(window, &number) != kAXErrorSuccess || windowNumbers.empty()) {
            continue;
        }
        if (windowNumbers.contains(number)) {
            // The window is kept even when no space was found for it; that missing value is what
            // makes the caller report not stable.
            states.push_back(WindowManagementAXWindowState{number, spaceID(window)});
        }
    }
    return states;
}

} // namespace WindowTools
