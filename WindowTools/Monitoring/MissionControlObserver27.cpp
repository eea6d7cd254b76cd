/*
 * Works out whether Mission Control is open, and in which mode, from the windows the WindowManager
 * process has on screen. Window-server events enter through notifyProc; handleEvent then reports
 * an enter straight from one window's level or asks for a delayed refresh on the worker. The
 * refresh reads the on-screen window list, reduces it to a mode and tells the delegate to enter or
 * exit. Setup adopts a process id and its worker under lifecycleLock_, and until that has happened
 * refreshes do nothing.
 */
#include "WindowTools/Monitoring/MissionControlObserver27.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/WorkerThread.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Monitoring/CallbackContexts.hpp"
#include "WindowTools/Monitoring/QuotedList.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"

#include <algorithm>
#include <cstring>

namespace WindowTools {

namespace Logger = CoreSupport::Logger;

namespace {

const std::string windowManagerBundleIdentifier = "com.apple.WindowManager";

// Looked up afresh on each call, because refreshExposeStateNow compares the result with the
// adopted id to notice a restarted process. Empty when no such application is running.
std::optional<std::int32_t> windowManagerPID() {
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (application->bundleIdentifier() == windowManagerBundleIdentifier) {
            return application->processIdentifier();
        }
    }
    return std::nullopt;
}

// Registration and removal both take the pointer from here, so they name the same procedure.
void* procedure() { return reinterpret_cast<void*>(&MissionControlObserver27::notifyProc); }

} // namespace

const std::vector<MissionControlObserver27::ExposeTriggerEvent>& MissionControlObserver27::allEvents() {
    static const std::vector<ExposeTriggerEvent> all{ExposeTriggerEvent::windowAppear,
                                                     ExposeTriggerEvent::windowDisappear,
                                                     ExposeTriggerEvent::spaceChange, ExposeTriggerEvent::frontChange};
    return all;
}

std::string MissionControlObserver27::name(ExposeTriggerEvent event) {
    switch (event) {
    case ExposeTriggerEvent::windowAppear:
        return "windowAppear";
    case ExposeTriggerEvent::windowDisappear:
        return "windowDisappear";
    case ExposeTriggerEvent::spaceChange:
        return "spaceChange";
    case ExposeTriggerEvent::frontChange:
        return "frontChange";
    }
    return "windowAppear";
}

std::shared_ptr<MissionControlObserver27> MissionControlObserver27::make(std::weak_ptr<MissionControlObserverDelegate> delegate) {
    auto observer = std::make_shared<MissionControlObserver27>(Private{}, std::move(delegate));
    // notifyProc resolves its context through this table, so the entry must exist before
    // startObserving registers any procedure.
    CallbackContexts<MissionControlObserver27>::add(observer);
    return observer;
}

MissionControlObserver27::~MissionControlObserver27() {
    // The window server must not call into an observer that is gone.
    CallbackContexts<MissionControlObserver27>::remove(this);
    // Only events whose registration succeeded are listed, and each is removed with the same event
    // and context it was registered with.
    for (auto event : registeredEvents_) {
        SkyLightUtils::removeNotifyProc(procedure(), static_cast<std::uint32_t>(event), this);
    }
}

void MissionControlObserver27::startObserving() {
    // Events that arrive before a state is adopted lead to no refresh; nothing is lost, since the
    // setup ends with a refresh of its own.
    registerExposeEventTriggers();
    setupObserver();
}

void MissionControlObserver27::stopObserving() {
    std::lock_guard lock(lifecycleLock_);
    // Raising the token voids a setup still waiting on the worker. The procedures stay registered,
    // and refreshExposeState returns at once while there is no state.
    ++observerLifecycleToken_;
    observerState_.reset();
}

std::optional<MissionControlObserver27::ObserverState> MissionControlObserver27::observerState() const {
    std::lock_guard lock(lifecycleLock_);
    return observerState_;
}

void MissionControlObserver27::registerExposeEventTriggers() {
    std::vector<std::string> names;
    for (auto event : allEvents()) {
        names.push_back(name(event));
        // A repeated start must not register an event twice. An event that failed earlier is not
        // in the list, so it is tried again.
        if (std::find(registeredEvents_.begin(), registeredEvents_.end(), event) != registeredEvents_.end()) {
            continue;
        }
        auto result = SkyLightUtils::registerNotifyProc(procedure(), static_cast<std::uint32_t>(event), this);
        if (result != kCGErrorSuccess) {
            Logger::error("MissionControlObserver SLSRegisterNotifyProc failed", name(event), static_cast<int>(result));
            continue;
        }
        registeredEvents_.push_back(event);
    }
    Logger::verbose("MissionControlObserver 已注册 WindowServer Exposé 触发事件", quotedList(names));
}

void MissionControlObserver27::setupObserver() {
    std::uint64_t token;
    {
        std::lock_guard lock(lifecycleLock_);
        // Each setup takes a new token and clears the state in one locked step. Two restarts in a
        // row take, say, tokens 2 and 3: the job carrying 2 finds 3 and returns, and the job
        // carrying 3 adopts.
        token = ++observerLifecycleToken_;
        observerState_.reset();
    }
    auto pid = windowManagerPID();
    // The state is already cleared here, so refreshes stay idle until another setup finds the
    // process.
    if (!pid) {
        Logger::error("MissionControlObserver 找不到 WindowManager 进程");
        return;
    }
    auto worker = WorkerThreadManager::shared()->worker(*pid);
    // The queued job holds a weak reference, so waiting work does not keep the observer alive.
    std::weak_ptr<MissionControlObserver27> weak = weak_from_this();
    worker->enqueue("MissionControlObserver27.startObservingExposeState", 0, [weak, pid = *pid, worker, token] {
        if (auto self = weak.lock()) {
            self->performStartObservingExposeState(pid, worker, token);
        }
    });
}

void MissionControlObserver27::performStartObservingExposeState(std::int32_t pid,
                                                               std::shared_ptr<CoreSupport::WorkerThread> workerThread,
                                                               std::uint64_t lifecycleToken) {
    {
        std::lock_guard lock(lifecycleLock_);
        if (observerLifecycleToken_ != lifecycleToken || observerState_) {
            return;
        }
        observerState_ = ObserverState{pid, std::move(workerThread)};
    }
    // Runs after the lock is released, because the refresh takes the same non-recursive mutex. It
    // also reports a Mission Control that was already open before observing began.
    refreshExposeStateNow();
    Logger::verbose("MissionControlObserver 开始由 WindowServer 事件驱动 Exposé 状态");
}

void MissionControlObserver27::notifyProc(std::uint32_t event, void* data, std::size_t length, void* context) {
    if (context == nullptr) {
        return;
    }
    auto observer = CallbackContexts<MissionControlObserver27>::find(context);
    if (!observer) {
        return;
    }
    std::optional<std::uint32_t> window;
    // The window number is the four bytes at offset 8, so a record needs at least 12 bytes. A
    // shorter record or a zero number still passes the event on, but without a window. The bytes
    // are copied because the record's alignment is not known.
    if (data != nullptr && length >= 12) {
        std::uint32_t number = 0;
        std::memcpy(&number, static_cast<const std::uint8_t*>(data) + 8, sizeof number);
        if (number != 0) {
            window = number;
        }
    }
    observer->handleEvent(event, window);
}

void MissionControlObserver27::handleEvent(std::uint32_t event, std::optional<std::uint32_t> window) {
    auto delegate = delegate_.lock();
    switch (static_cast<ExposeTriggerEvent>(event)) {
    case ExposeTriggerEvent::windowAppear: {
        if (!window) {
            return;
        }
        auto owner = SkyLightUtils::ownerPID(*window);
        // Windows of other processes can sit at the same levels, so the owner is checked before
        // the level means anything.
        if (!owner || cachedBundleIdentifier(*owner) != windowManagerBundleIdentifier) {
            return;
        }
        auto level = SkyLightUtils::windowLevel(*window);
        // These levels match those in mode(), and one window is enough to name the mode, so the
        // enter is reported without the refresh delay.
        if (level && (*level == 14 || *level == 17)) {
            if (delegate) {
                delegate->handleEnter(MissionControlMode::showAllWindows);
            }
        } else if (level && *level == 18) {
            if (delegate) {
                delegate->handleEnter(MissionControlMode::showDesktop);
            }
        } else {
            // Any other level, such as 19, or none at all, does not settle the mode from a single
            // window; the whole list has to be read.
            refreshExposeState();
        }
        return;
    }
    case ExposeTriggerEvent::windowDisappear:
        // While the desktop is shown, any disappearance triggers a refresh, whatever window it
        // names.
        if (delegate && delegate->currentMissionControlMode() == MissionControlMode::showDesktop) {
            refreshExposeState();
            return;
        }
        // A window that still has an owner has not gone. One without an owner can no longer be
        // traced to a process, so the refresh decides whether it mattered.
        if (!window || SkyLightUtils::ownerPID(*window)) {
            return;
        }
        refreshExposeState();
        return;
    default:
        refreshExposeState();
        return;
    }
}

void MissionControlObserver27::refreshExposeState() {
    std::shared_ptr<CoreSupport::WorkerThread> worker;
    {
        std::lock_guard lock(lifecycleLock_);
        if (!observerState_) {
            return;
        }
        // Only the worker is copied under the lock; queueing happens after it is released.
        worker = observerState_->workerThread;
    }
    std::weak_ptr<MissionControlObserver27> weak = weak_from_this();
    // One call site and label: a burst of triggers leaves one refresh, 0.08 s after the last.
    worker->enqueue("MissionControlObserver27.refreshExposeState", 0.08, [weak] {
        if (auto self = weak.lock()) {
            self->refreshExposeStateNow();
        }
    });
}

void MissionControlObserver27::refreshExposeStateNow() {
    std::int32_t knownPID;
    {
        std::lock_guard lock(lifecycleLock_);
        if (!observerState_) {
            return;
        }
        knownPID = observerState_->windowManagerPID;
    }
    auto pid = windowManagerPID();
    // Without the process the last reported mode is left as it is.
    if (!pid) {
        return;
    }
    // The adopted worker belongs to the old process id, so setup starts over. It queues its own
    // refresh, which is why this one ends here.
    if (*pid != knownPID) {
        setupObserver();
        return;
    }
    auto current = mode(CGWindowsUtils::windowInfos(kCGWindowListOptionOnScreenOnly), *pid);
    auto delegate = delegate_.lock();
    if (!delegate) {
        return;
    }
    if (current == MissionControlMode::inactive) {
        delegate->handleExit(false);
    } else {
        delegate->handleEnter(current);
    }
}

// Desktop wins over the other modes, and layers 14 and 17 count only together with 19. Layers 18
// and 19 give showDesktop, 19 and 14 showAllWindows, 19 alone showFrontWindows, and 14 alone
// inactive.
MissionControlMode MissionControlObserver27::mode(const std::vector<CGWindowInfo>& windows, std::int32_t windowManagerPID) {
    bool desktop = false;
    bool open = false;
    bool allWindows = false;
    for (const auto& window : windows) {
        if (window.ownerPID != windowManagerPID) {
            continue;
        }
        desktop = desktop || window.layer == 18;
        open = open || window.layer == 19;
        allWindows = allWindows || window.layer == 14 || window.layer == 17;
    }
    if (desktop) {
        return MissionControlMode::showDesktop;
    }
    if (open) {
        return allWindows ? MissionControlMode::showAllWindows : MissionControlMode::showFrontWindows;
    }
    return MissionControlMode::inactive;
}

} // namespace WindowTools
