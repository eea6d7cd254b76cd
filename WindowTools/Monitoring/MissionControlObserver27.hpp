#pragma once

#include "WindowTools/Monitoring/MissionControlObserver.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace CoreSupport {
class WorkerThread;
}

namespace WindowTools {

struct CGWindowInfo;

// Watches Mission Control through window-server notifications (systems 27 and later): which windows of the
// "com.apple.WindowManager" process are on screen, at which levels, tells whether it is open and in which mode.
// Its notification procedures stay registered while it lives and are removed when it goes.
class MissionControlObserver27 : public MissionControlObserverImplementation,
                                 public std::enable_shared_from_this<MissionControlObserver27> {
public:
    enum class ExposeTriggerEvent : std::uint32_t {
        windowAppear = 1325,
        windowDisappear = 1326,
        spaceChange = 1401,
        frontChange = 1508,
    };
    static const std::vector<ExposeTriggerEvent>& allEvents();
    static std::string name(ExposeTriggerEvent event);

    struct ObserverState {
        std::int32_t windowManagerPID = 0;
        std::shared_ptr<CoreSupport::WorkerThread> workerThread;
    };

    static std::shared_ptr<MissionControlObserver27> make(std::weak_ptr<MissionControlObserverDelegate> delegate);
    ~MissionControlObserver27() override;

    void startObserving() override;
    void restartObserving() override { setupObserver(); }
    void stopObserving() override;

    // The window server's call: an event number, its record, and the context registered with it.
    static void notifyProc(std::uint32_t event, void* data, std::size_t length, void* context);
    void handleEvent(std::uint32_t event, std::optional<std::uint32_t> window);

    // The mode the WindowManager's on-screen windows show.
    static MissionControlMode mode(const std::vector<CGWindowInfo>& windows, std::int32_t windowManagerPID);
    std::optional<ObserverState> observerState() const;

    struct Private {};
    MissionControlObserver27(Private, std::weak_ptr<MissionControlObserverDelegate> delegate)
        : delegate_(std::move(delegate)) {}

private:
    void registerExposeEventTriggers();
    void setupObserver();
    void performStartObservingExposeState(std::int32_t windowManagerPID,
                                          std::shared_ptr<CoreSupport::WorkerThread> workerThread,
                                          std::uint64_t lifecycleToken);
    void refreshExposeState();
    void refreshExposeStateNow();

    std::weak_ptr<MissionControlObserverDelegate> delegate_;
    mutable std::mutex lifecycleLock_;
    std::optional<ObserverState> observerState_;
    std::uint64_t observerLifecycleToken_ = 0;
    // The events whose procedure is registered, to be removed when this goes.
    std::vector<ExposeTriggerEvent> registeredEvents_;
};

} // namespace WindowTools
