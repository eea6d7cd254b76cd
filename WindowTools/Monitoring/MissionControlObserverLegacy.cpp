/*
 * Turns the Dock's Accessibility notifications into enter and exit reports to the delegate. A
 * setup is queued on the Dock's worker, where an observer is created, registered, attached to the
 * run loop and then adopted as the current state. Notifications come back through
 * notificationCallback to handleNotification. The state and its token are shared under
 * lifecycleLock_, and a state that is replaced or dropped is torn down on the worker it was set up
 * on.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/WorkerThread.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Monitoring/CallbackContexts.hpp"
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/QuotedList.hpp"

namespace WindowTools {

namespace Logger = CoreSupport::Logger;

namespace {

// The refcon is the raw observer pointer given at registration. It is looked up rather than cast,
// so a notification delivered after the destructor has removed the entry finds nothing.
void notificationCallback(const AXObserverRef&, const AXUIElementRef&, const std::string& notification, void* refcon) {
    if (auto observer = CallbackContexts<MissionControlObserverLegacy>::find(refcon)) {
        observer->handleNotification(notification);
    }
}

std::shared_ptr<NSRunningApplication> runningApplication(const std::string& bundleIdentifier) {
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (application->bundleIdentifier() == bundleIdentifier) {
            return application;
        }
    }
    return nullptr;
}

} // namespace

// handleNotification compares against the same texts written out again, so a changed name must be
// changed in both places.
std::string MissionControlObserverLegacy::notificationName(ExposeNotification notification) {
    switch (notification) {
    case ExposeNotification::showAllWindows:
        return "AXExposeShowAllWindows";
    case ExposeNotification::showFrontWindows:
        return "AXExposeShowFrontWindows";
    case ExposeNotification::showDesktop:
        return "AXExposeShowDesktop";
    case ExposeNotification::exit:
        return "AXExposeExit";
    }
    return "AXExposeExit";
}

const std::vector<MissionControlObserverLegacy::ExposeNotification>& MissionControlObserverLegacy::allNotifications() {
    static const std::vector<ExposeNotification> all{ExposeNotification::showAllWindows,
                                                     ExposeNotification::showFrontWindows,
                                                     ExposeNotification::showDesktop, ExposeNotification::exit};
    return all;
}

std::shared_ptr<MissionControlObserverLegacy>
MissionControlObserverLegacy::make(std::weak_ptr<MissionControlObserverDelegate> delegate) {
    auto observer = std::make_shared<MissionControlObserverLegacy>(Private{}, std::move(delegate));
    // Entered before any setup can hand the raw pointer to the Accessibility API.
    CallbackContexts<MissionControlObserverLegacy>::add(observer);
    return observer;
}

MissionControlObserverLegacy::~MissionControlObserverLegacy() {
    // Removed first, because the teardown below only runs later on the worker and notifications
    // may still arrive until then.
    CallbackContexts<MissionControlObserverLegacy>::remove(this);
    // No lock is taken: the last owner is gone and queued setups hold only weak references.
    if (observerState_) {
        auto state = std::move(*observerState_);
        // The job captures a copy of the state and not this object, which no longer exists when it
        // runs.
        state.workerThread->enqueue("MissionControlObserverLegacy.cleanupObserver", 0, [state] { tearDown(state); });
    }
}

// The list may be shorter than allNotifications(), since a notification that failed to register is
// left out.
std::optional<std::vector<MissionControlObserverLegacy::ExposeNotification>>
MissionControlObserverLegacy::registeredNotifications() const {
    std::lock_guard lock(lifecycleLock_);
    if (!observerState_) {
        return std::nullopt;
    }
    return observerState_->notifications;
}

void MissionControlObserverLegacy::setupObserver() {
    std::uint64_t token;
    std::optional<ObserverState> previous;
    {
        std::lock_guard lock(lifecycleLock_);
        // Taking a new token and removing the old state in one locked step means a setup still
        // under way cannot adopt its observer afterwards.
        token = ++observerLifecycleToken_;
        previous = std::exchange(observerState_, std::nullopt);
    }
    if (previous) {
        auto state = std::move(*previous);
        auto worker = state.workerThread;
        // Queued on the old state's own worker, which may not be the new one if the Dock has
        // restarted under another process id.
        worker->enqueue("MissionControlObserverLegacy.cleanupObserver", 0, [state] { tearDown(state); });
    }
    auto dock = runningApplication("com.apple.dock");
    // The previous state has already been given up, so without a Dock nothing is observed until
    // the next setup.
    if (!dock) {
        Logger::error("MissionControlObserver 找不到 Dock 进程");
        return;
    }
    auto pid = dock->processIdentifier();
    auto element = AXUIElementCreateApplication(pid);
    auto worker = WorkerThreadManager::shared()->worker(pid);
    std::weak_ptr<MissionControlObserverLegacy> weak = weak_from_this();
    worker->enqueue("MissionControlObserverLegacy.setupObserver", 0, [weak, pid, element, worker, token] {
        if (auto self = weak.lock()) {
            self->performSetupObserver(pid, element, worker, token);
        }
    });
}

// Runs on the Dock's worker. The observer is built completely without the lock, which is held only
// for the adoption at the end.
void MissionControlObserverLegacy::performSetupObserver(std::int32_t dockPID, AXUIElementRef dockElement,
                                                       std::shared_ptr<CoreSupport::WorkerThread> workerThread,
                                                       std::uint64_t lifecycleToken) {
    AXObserverRef observer;
    auto created = AXObserverCreate(dockPID, notificationCallback, &observer);
    if (created != kAXErrorSuccess || !observer) {
        Logger::error("MissionControlObserver AXObserverCreate failed", static_cast<int>(created));
        return;
    }
    std::vector<ExposeNotification> registered;
    for (auto notification : allNotifications()) {
        auto name = notificationName(notification);
        auto result = AXObserverAddNotification(observer, dockElement, name, this);
        if (result != kAXErrorSuccess) {
            Logger::error("MissionControlObserver AXObserverAddNotification failed", name, static_cast<int>(result));
            // One failure does not stop the rest: if three of four notifications register,
            // observing goes on with those three.
            continue;
        }
        registered.push_back(notification);
    }
    // An observer with no registrations would never report anything, so it is dropped before being
    // attached or adopted.
    if (registered.empty()) {
        Logger::error("MissionControlObserver 没有成功注册任何 Dock AX 事件");
        return;
    }
    auto runLoop = workerThread->runLoop();
    auto source = AXObserverGetRunLoopSource(observer);
    if (runLoop) {
        // Callbacks are delivered through this source, so it has to be on the run loop of the
        // worker thread.
        runLoop->addSource(source, Foundation::RunLoop::defaultMode);
    }
    ObserverState state{dockPID, dockElement, workerThread, observer, registered};
    bool adopted = false;
    {
        std::lock_guard lock(lifecycleLock_);
        // With token 4 in hand and 5 current, a restart or stop has happened since this job was
        // queued, so the state is not adopted.
        if (observerLifecycleToken_ == lifecycleToken && !observerState_) {
            observerState_ = state;
            adopted = true;
        }
    }
    if (!adopted) {
        // A newer setup or a stop came in between: leave nothing behind.
        tearDown(state);
        return;
    }
    std::vector<std::string> names;
    for (auto notification : registered) {
        names.push_back(notificationName(notification));
    }
    Logger::verbose("MissionControlObserver 开始监听 Dock AX 事件", quotedList(names));
}

void MissionControlObserverLegacy::cleanupObserver() {
    std::optional<ObserverState> previous;
    {
        std::lock_guard lock(lifecycleLock_);
        // Raised even when there is no state yet, so that a setup still queued or running tears
        // its own observer down.
        ++observerLifecycleToken_;
        previous = std::exchange(observerState_, std::nullopt);
    }
    if (previous) {
        auto state = std::move(*previous);
        auto worker = state.workerThread;
        worker->enqueue("MissionControlObserverLegacy.cleanupObserver", 0, [state] { tearDown(state); });
    }
}

// Static and working only on the given state, so it can serve after the observer itself is gone.
// The source leaves the run loop first, which ends delivery, and then each recorded registration
// is removed with the observer, element and name it was made with.
void MissionControlObserverLegacy::tearDown(const ObserverState& state) {
    if (auto runLoop = state.workerThread->runLoop()) {
        runLoop->removeSource(AXObserverGetRunLoopSource(state.observer), Foundation::RunLoop::defaultMode);
    }
    for (auto notification : state.notifications) {
        AXObserverRemoveNotification(state.observer, state.dockElement, notificationName(notification));
    }
}

void MissionControlObserverLegacy::handleNotification(const std::string& notification) {
    Logger::verbose(notification);
    auto delegate = delegate_.lock();
    // The delegate is held weakly, and notifications that outlive it are dropped.
    if (!delegate) {
        return;
    }
    if (notification == "AXExposeShowAllWindows") {
        delegate->handleEnter(MissionControlMode::showAllWindows);
    } else if (notification == "AXExposeShowFrontWindows") {
        delegate->handleEnter(MissionControlMode::showFrontWindows);
    } else if (notification == "AXExposeShowDesktop") {
        delegate->handleEnter(MissionControlMode::showDesktop);
    } else if (notification == "AXExposeExit") {
        // Not forced, so the delegate may ignore an exit when it did not know of an open Mission
        // Control.
        delegate->handleExit(false);
    }
}

} // namespace WindowTools
