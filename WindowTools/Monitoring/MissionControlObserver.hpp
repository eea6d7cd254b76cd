#pragma once

#include "Platform/Accessibility/AXObserver.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Combine/Combine.hpp"
#include "WindowTools/Monitoring/WakeDisplayReadiness.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace CoreSupport {
class WorkerThread;
}

namespace WindowTools {

enum class MissionControlMode { inactive, showAllWindows, showFrontWindows, showDesktop };
std::string description(MissionControlMode mode);

// What an implementation reports to.
class MissionControlObserverDelegate {
public:
    virtual ~MissionControlObserverDelegate() = default;
    virtual void handleEnter(MissionControlMode mode) = 0;
    virtual void handleExit(bool forcePublish) = 0;
    virtual MissionControlMode currentMissionControlMode() const = 0;
};

// One way of watching Mission Control.
class MissionControlObserverImplementation {
public:
    virtual ~MissionControlObserverImplementation() = default;
    virtual void startObserving() = 0;
    virtual void restartObserving() = 0;
    virtual void stopObserving() = 0;
};

// When Mission Control opens and closes, as two streams of empty events on the main queue, and its current mode.
// An enter is published only when Mission Control was not known to be open; an exit only when it was (or, when
// forced, at most once per 0.3 s). The implementation watching it is chosen once by the system version and is
// restarted after every wake.
class MissionControlObserver : public MissionControlObserverDelegate,
                               public std::enable_shared_from_this<MissionControlObserver> {
public:
    using ImplementationFactory =
        std::function<std::shared_ptr<MissionControlObserverImplementation>(std::weak_ptr<MissionControlObserverDelegate>)>;

    static std::shared_ptr<MissionControlObserver> shared();
    static void resetSharedForTesting();
    // The facade over the implementation `factory` makes, restarted on every event of `wakeEvents`.
    static std::shared_ptr<MissionControlObserver> make(ImplementationFactory factory,
                                                        Combine::AnyPublisher<WakeEvent> wakeEvents);
    // The implementation this system's version calls for.
    static ImplementationFactory defaultImplementationFactory();
    // Whether the window-server implementation serves (system 27 or later); asked once per process.
    static bool usesWindowServerImplementation();
    ~MissionControlObserver() override;

    bool isActive() const;
    Combine::AnyPublisher<Combine::Void> enterPublisher() const;
    Combine::AnyPublisher<Combine::Void> exitPublisher() const;

    void handleEnter(MissionControlMode mode) override;
    void handleExit(bool forcePublish) override;
    MissionControlMode currentMissionControlMode() const override;

    const std::shared_ptr<MissionControlObserverImplementation>& implementation() const { return implementation_; }

    struct Private {};
    explicit MissionControlObserver(Private) {}

private:
    mutable std::mutex modeLock_;
    MissionControlMode missionControlMode_ = MissionControlMode::inactive;
    double lastExitPublishUptime_ = 0;
    Combine::PassthroughSubject<Combine::Void> enterEventSubject_;
    Combine::PassthroughSubject<Combine::Void> exitEventSubject_;
    std::shared_ptr<MissionControlObserverImplementation> implementation_;
    Combine::AnyCancellable wakeSubscription_;
};

// Watches the Dock's Accessibility notifications for Mission Control (systems before 27), on the Dock's worker.
class MissionControlObserverLegacy : public MissionControlObserverImplementation,
                                     public std::enable_shared_from_this<MissionControlObserverLegacy> {
public:
    enum class ExposeNotification { showAllWindows, showFrontWindows, showDesktop, exit };
    static std::string notificationName(ExposeNotification notification);
    static const std::vector<ExposeNotification>& allNotifications();

    struct ObserverState {
        std::int32_t dockPID = 0;
        AXUIElementRef dockElement;
        std::shared_ptr<CoreSupport::WorkerThread> workerThread;
        AXObserverRef observer;
        std::vector<ExposeNotification> notifications;
    };

    static std::shared_ptr<MissionControlObserverLegacy> make(std::weak_ptr<MissionControlObserverDelegate> delegate);
    ~MissionControlObserverLegacy() override;

    void startObserving() override { setupObserver(); }
    void restartObserving() override { setupObserver(); }
    void stopObserving() override { cleanupObserver(); }

    void handleNotification(const std::string& notification);
    // The registered notifications of the adopted state; nothing without one.
    std::optional<std::vector<ExposeNotification>> registeredNotifications() const;

    struct Private {};
    MissionControlObserverLegacy(Private, std::weak_ptr<MissionControlObserverDelegate> delegate)
        : delegate_(std::move(delegate)) {}

private:
    void setupObserver();
    void performSetupObserver(std::int32_t dockPID, AXUIElementRef dockElement,
                              std::shared_ptr<CoreSupport::WorkerThread> workerThread, std::uint64_t lifecycleToken);
    void cleanupObserver();
    static void tearDown(const ObserverState& state);

    std::weak_ptr<MissionControlObserverDelegate> delegate_;
    mutable std::mutex lifecycleLock_;
    std::optional<ObserverState> observerState_;
    std::uint64_t observerLifecycleToken_ = 0;
};

} // namespace WindowTools
