#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <shared_mutex>

namespace Simulator {

namespace {
constexpr PID firstUserPID = 300;
constexpr PID lastPID = 99998;

std::string executableName(const ApplicationSpec& spec) {
    return spec.executableName.empty() ? spec.name : spec.executableName;
}
} // namespace

// MARK: - Bundles

Foundation::URL Machine::installApplication(const ApplicationSpec& spec) {
    auto& files = Foundation::FileManager::defaultManager();
    auto bundle = root_.appendingPathComponent(spec.folder, true).appendingPathComponent(spec.name + ".app", true);
    auto contents = bundle.appendingPathComponent("Contents", true);
    files.createDirectory(contents.appendingPathComponent("MacOS", true), true);
    nlohmann::json info = {
        {"CFBundleName", spec.name},
        {"CFBundleDisplayName", spec.name},
        {"CFBundleExecutable", executableName(spec)},
        {"CFBundlePackageType", "APPL"},
    };
    if (!spec.bundleIdentifier.empty()) {
        info["CFBundleIdentifier"] = spec.bundleIdentifier;
    }
    if (spec.category) {
        info["LSApplicationCategoryType"] = *spec.category;
    }
    if (spec.activationPolicy == ActivationPolicy::accessory) {
        info["LSUIElement"] = true;
    }
    files.createFile(contents.appendingPathComponent("Info.json"), Foundation::Data(info.dump(2)));
    files.createFile(contents.appendingPathComponent("MacOS", true).appendingPathComponent(executableName(spec)),
                     Foundation::Data());
    std::lock_guard lock(mutex_);
    installed_.insert_or_assign(bundle.path(), Installed{spec, bundle, std::nullopt});
    return bundle;
}

std::optional<Foundation::URL> Machine::applicationURL(const std::string& bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    const auto* installed = installedLocked(bundleIdentifier);
    return installed ? std::optional<Foundation::URL>(installed->bundleURL) : std::nullopt;
}

std::optional<WindowSpec> Machine::newWindowOf(const std::string& bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    const auto* installed = installedLocked(bundleIdentifier);
    return installed ? installed->spec.newWindow : std::nullopt;
}

const Machine::Installed* Machine::installedLocked(const std::string& bundleIdentifier) const {
    for (const auto& entry : installed_) {
        if (!bundleIdentifier.empty() && entry.second.spec.bundleIdentifier == bundleIdentifier) {
            return &entry.second;
        }
    }
    return nullptr;
}

// MARK: - Starting processes

PID Machine::startProcess(const ProcessSpec& spec) {
    Outbox outbox;
    PID pid;
    {
        std::lock_guard lock(mutex_);
        pid = startProcessLocked(spec, outbox);
    }
    deliver(std::move(outbox));
    return pid;
}

PID Machine::allocatePIDLocked() {
    for (int attempts = 0; attempts <= lastPID; ++attempts) {
        PID candidate = nextPID_++;
        if (nextPID_ > lastPID) {
            nextPID_ = firstUserPID;
        }
        if (candidate != hostPID_ && !processes_.count(candidate)) {
            return candidate;
        }
    }
    throw MachineError("no free process identifier");
}

PID Machine::startProcessLocked(const ProcessSpec& spec, Outbox& outbox) {
    PID pid;
    if (spec.pid) {
        pid = *spec.pid;
        if (pid >= 0 && pid == hostPID_ && hostCanMoveLocked()) {
            // The host takes this process's real identifier, which a world may name for one of its own: the
            // world's process keeps it and the host, which owns nothing yet, moves to a free one.
            moveHostLocked();
        }
        if (pid < 0 || processes_.count(pid)) {
            throw MachineError("process identifier in use: " + std::to_string(pid));
        }
    } else {
        pid = allocatePIDLocked();
    }
    // A reused pid always gets a later start time than the process that had it before.
    Microseconds start = microsecondsSince1970(Concurrency::WallClock::now());
    if (auto previous = lastStartByPID_.find(pid); previous != lastStartByPID_.end()) {
        start = std::max(start, previous->second + 1);
    }
    lastStartByPID_[pid] = start;

    ProcessRecord record;
    record.pid = pid;
    record.startTime = start;
    record.parent = spec.parent;
    record.uid = spec.uid;
    record.name = spec.name;
    record.executablePath = spec.executablePath;
    record.bundleIdentifier = spec.bundleIdentifier;
    record.bundlePath = spec.bundlePath;
    record.localizedName = spec.localizedName;
    record.activationPolicy = spec.activationPolicy;
    record.isApplication = spec.isApplication;
    if (spec.connectToWindowServer) {
        record.connection = nextConnection_++;
    }
    processes_.emplace(pid, record);
    if (record.isApplication) {
        outbox.workspace(NSWorkspaceDidLaunchApplicationNotification, record);
    }
    return pid;
}

PID Machine::launchInstalledLocked(const Installed& installed, bool activate, Outbox& outbox, bool finish) {
    const auto& spec = installed.spec;
    ProcessSpec process;
    process.name = executableName(spec).substr(0, 16);
    process.executablePath =
        installed.bundleURL.appendingPathComponent("Contents/MacOS").appendingPathComponent(executableName(spec)).path();
    if (!spec.bundleIdentifier.empty()) {
        process.bundleIdentifier = spec.bundleIdentifier;
    }
    process.bundlePath = installed.bundleURL.path();
    process.localizedName = spec.name;
    process.activationPolicy = spec.activationPolicy;
    process.connectToWindowServer = true;
    // The application announces itself once it has finished launching.
    process.isApplication = false;
    PID pid = startProcessLocked(process, outbox);
    auto& record = processLocked(pid);
    record.isApplication = true;
    record.finishedLaunching = false;
    if (finish) {
        finishLaunchLocked(pid, installed, activate, outbox);
    }
    return pid;
}

void Machine::finishLaunchLocked(PID pid, const Installed& installed, bool activate, Outbox& outbox) {
    auto& record = processLocked(pid);
    record.finishedLaunching = true;
    tellLaunchWaitersLocked(pid, true, outbox);
    const auto& reopened = installed.windowsAtQuit ? *installed.windowsAtQuit : installed.spec.windows;
    for (auto window : reopened) {
        // A relaunch opens the windows again, but a desktop they were on may have gone meanwhile (a removed
        // desktop, an unplugged display): such a window opens where a window without a desktop would.
        if (window.space && !spaces_.count(*window.space)) {
            window.space.reset();
        }
        // As applications do when they reopen a window on a display that is gone: it comes up on the primary
        // display, inside its frame and below its menu bar, never off every display.
        if (!window.space && !window.onAllSpaces && !onSomeDisplayLocked(window.bounds)) {
            if (auto primary = primaryDisplayLocked()) {
                window.bounds = keptInside(window.bounds, displayLocked(*primary).visibleBounds());
            }
        }
        createWindowLocked(pid, window);
    }
    // Quit without a window: it opens a new one, as a document application does at launch with nothing to restore.
    if (installed.windowsAtQuit && installed.windowsAtQuit->empty()) {
        openNewWindowLocked(pid);
    }
    if (installed.spec.bundleIdentifier == "com.apple.dock") {
        for (const auto& display : displays_) {
            createDockWindowsLocked(display.id, pid);
        }
    }
    outbox.workspace(NSWorkspaceDidLaunchApplicationNotification, record);
    if (activate) {
        activateLocked(pid, outbox);
    }
}

PID Machine::launchApplicationNow(const std::string& bundleIdentifier) {
    Outbox outbox;
    PID pid;
    {
        std::lock_guard lock(mutex_);
        const auto* installed = installedLocked(bundleIdentifier);
        if (!installed) {
            throw MachineError("no application " + bundleIdentifier);
        }
        for (const auto& entry : processes_) {
            if (entry.second.bundleIdentifier == bundleIdentifier) {
                return entry.first;
            }
        }
        pid = launchInstalledLocked(*installed, false, outbox);
    }
    deliver(std::move(outbox));
    return pid;
}

void Machine::launchApplication(const Foundation::URL& bundleURL, bool activate, LaunchCompletion completion,
                                bool reopen) {
    Outbox outbox;
    std::optional<PID> pid;
    std::optional<Microseconds> start;
    Concurrency::Duration duration{};
    bool failed = false;
    std::string installedKey;
    {
        std::lock_guard lock(mutex_);
        noteApplicationOpeningLocked(bundleURL.standardized().path(), activate);
        auto found = installedAtLocked(bundleURL);
        if (found == installed_.end()) {
            failed = true;
        } else if (failingLaunches_.erase(found->second.spec.bundleIdentifier) != 0) {
            failed = true;
        } else {
            installedKey = found->first;
            const auto& installed = found->second;
            for (const auto& entry : processes_) {
                if (entry.second.bundlePath == installed.bundleURL.path()) {
                    pid = entry.first;
                }
            }
            if (pid) {
                if (activate) {
                    activateLocked(*pid, outbox);
                }
                if (reopen) {
                    reopenLocked(*pid);
                }
            } else {
                pid = launchInstalledLocked(installed, activate, outbox, false);
                start = processLocked(*pid).startTime;
                duration = Concurrency::seconds(installed.spec.launchDuration);
            }
        }
    }
    deliver(std::move(outbox));
    if (failed || !start) {
        effects_.now([completion = std::move(completion), pid] {
            if (completion) {
                completion(pid);
            }
        });
        return;
    }
    auto key = installedKey;
    effects_.after(duration, [weak = weak_from_this(), key, pid = *pid, start = *start, activate,
                              completion = std::move(completion), begun = Concurrency::ContinuousClock::now()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        Outbox outbox;
        bool alive = false;
        {
            std::lock_guard lock(machine->mutex_);
            const auto* record = machine->findProcessLocked(pid);
            auto installed = machine->installed_.find(key);
            alive = record && record->startTime == start && installed != machine->installed_.end();
            if (alive) {
                machine->finishLaunchLocked(pid, installed->second, activate, outbox);
                machine->noteTimedEffectLocked(TimedEffect::Kind::launch,
                                               installed->second.spec.bundleIdentifier, begun);
            }
        }
        machine->deliver(std::move(outbox));
        if (completion) {
            completion(alive ? std::optional<PID>(pid) : std::nullopt);
        }
    });
}

void Machine::whenLaunched(PID pid, std::function<void(bool launched)> callback) {
    std::optional<bool> now;
    {
        std::lock_guard lock(mutex_);
        const auto* record = findProcessLocked(pid);
        if (!record || record->finishedLaunching) {
            now = record != nullptr;
        } else {
            launchWaiters_.emplace(pid, std::move(callback));
        }
    }
    if (now) {
        callback(*now);
    }
}

void Machine::tellLaunchWaitersLocked(PID pid, bool launched, Outbox& outbox) {
    auto [first, end] = launchWaiters_.equal_range(pid);
    for (auto waiter = first; waiter != end; ++waiter) {
        outbox.calls.push_back([callback = std::move(waiter->second), launched] { callback(launched); });
    }
    launchWaiters_.erase(first, end);
}

void Machine::failNextLaunch(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    failingLaunches_.insert(bundleIdentifier);
}

// MARK: - Ending processes

bool Machine::requestTerminate(PID pid) {
    Microseconds start;
    Concurrency::Duration duration;
    {
        std::lock_guard lock(mutex_);
        const auto& record = processLocked(pid);
        if (record.refusesTerminate) {
            return false;
        }
        start = record.startTime;
        duration = settings_.quitDuration;
    }
    effects_.after(duration, [weak = weak_from_this(), pid, start] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        Outbox outbox;
        {
            std::lock_guard lock(machine->mutex_);
            const auto* record = machine->findProcessLocked(pid);
            if (!record || record->startTime != start) {
                return;
            }
            // An application that quits saves its windows for its next launch; a killed one saves nothing.
            if (record->isApplication && record->finishedLaunching && record->bundlePath &&
                record->activationPolicy == ActivationPolicy::regular) {
                machine->rememberWindowsAtQuitLocked(pid, *record->bundlePath);
            }
            machine->endProcessLocked(pid, outbox);
        }
        machine->deliver(std::move(outbox));
    });
    return true;
}

void Machine::killProcess(PID pid) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        processLocked(pid);
        endProcessLocked(pid, outbox);
    }
    deliver(std::move(outbox));
}

void Machine::endProcessLocked(PID pid, Outbox& outbox) {
    ProcessRecord record = processLocked(pid);
    std::vector<WindowID> owned;
    for (const auto& entry : windows_) {
        if (entry.second.owner == pid) {
            owned.push_back(entry.first);
        }
    }
    for (WindowID window : owned) {
        removeWindowLocked(window);
    }
    for (auto& entry : processes_) {
        if (entry.second.parent == pid) {
            entry.second.parent = 1;
        }
    }
    processes_.erase(pid);
    tellLaunchWaitersLocked(pid, false, outbox);
    // Its elements end with it; a later launch under the same number gets a tree of its own.
    accessibilityLocked().trees.erase(pid);
    if (frontmost_ == pid) {
        frontmost_.reset();
    }
    if (record.isApplication) {
        outbox.workspace(NSWorkspaceDidTerminateApplicationNotification, record);
    }
    for (auto it = exitWatches_.begin(); it != exitWatches_.end();) {
        if (it->second.pid == pid && it->second.startTime == record.startTime) {
            outbox.calls.push_back(std::move(it->second.callback));
            it = exitWatches_.erase(it);
        } else {
            ++it;
        }
    }
}

void Machine::rememberWindowsAtQuitLocked(PID pid, const std::string& bundlePath) {
    auto installed = installed_.find(bundlePath);
    if (installed == installed_.end()) {
        return;
    }
    std::vector<WindowSpec> windows;
    auto ordered = orderedWindowsLocked();
    for (auto window = ordered.rbegin(); window != ordered.rend(); ++window) {
        const Window& open = **window;
        // Its floating windows too (a note kept on top), at their level.
        bool document = open.level == kCGNormalWindowLevel || open.level == kCGFloatingWindowLevel;
        if (open.owner != pid || !document || open.parent != 0 || !open.accessible) {
            continue;
        }
        WindowSpec spec = WindowSpec::titled(open.title, open.bounds);
        spec.level = open.level;
        spec.alpha = open.alpha;
        spec.minimized = open.minimized;
        spec.orderedIn = open.orderedIn;
        spec.onAllSpaces = open.onAllSpaces;
        spec.document = open.document;
        if (!open.onAllSpaces && open.spaces.size() == 1) {
            spec.space = *open.spaces.begin();
        }
        windows.push_back(std::move(spec));
    }
    installed->second.windowsAtQuit = std::move(windows);
}

void Machine::restartDock() {
    Outbox outbox;
    Concurrency::Duration delay;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : processes_) {
            if (entry.second.bundleIdentifier == std::optional<std::string>("com.apple.dock")) {
                endProcessLocked(entry.first, outbox);
                break;
            }
        }
        delay = settings_.dockRestartDelay;
    }
    deliver(std::move(outbox));
    effects_.after(delay, [weak = weak_from_this()] {
        if (auto machine = weak.lock()) {
            machine->launchApplicationNow("com.apple.dock");
        }
    });
}

// MARK: - Hiding and activation

bool Machine::hideApplication(PID pid) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& record = processLocked(pid);
        if (record.ignoresHide) {
            return false;
        }
        if (!record.hidden) {
            record.hidden = true;
            outbox.workspace(NSWorkspaceDidHideApplicationNotification, record);
            if (frontmost_ == pid) {
                frontmost_.reset();
            }
        }
    }
    deliver(std::move(outbox));
    return true;
}

bool Machine::unhideApplication(PID pid) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& record = processLocked(pid);
        if (record.ignoresHide) {
            return false;
        }
        if (record.hidden) {
            record.hidden = false;
            outbox.workspace(NSWorkspaceDidUnhideApplicationNotification, record);
        }
    }
    deliver(std::move(outbox));
    return true;
}

bool Machine::activateApplication(PID pid) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        if (processLocked(pid).activationPolicy == ActivationPolicy::prohibited) {
            return false;
        }
        activateLocked(pid, outbox);
    }
    deliver(std::move(outbox));
    return true;
}

void Machine::activateLocked(PID pid, Outbox& outbox) {
    auto& record = processLocked(pid);
    if (record.hidden) {
        record.hidden = false;
        outbox.workspace(NSWorkspaceDidUnhideApplicationNotification, record);
    }
    // Its windows come forward together, keeping their own order.
    std::vector<WindowID> own;
    std::vector<WindowID> others;
    for (WindowID id : stacking_) {
        (windows_.at(id).owner == pid ? own : others).push_back(id);
    }
    own.insert(own.end(), others.begin(), others.end());
    stacking_ = std::move(own);
    for (WindowID id : stacking_) {
        const auto& window = windows_.at(id);
        if (window.owner == pid && window.level == kCGNormalWindowLevel && isWindowOnScreenLocked(window)) {
            activeMenuBarDisplay_ = displayOfWindowLocked(window);
            break;
        }
    }
    // Another application takes the keys back from a panel that held them.
    releaseKeyFocusForActivationLocked(pid);
    if (frontmost_ != pid) {
        if (frontmost_) {
            if (const auto* previous = findProcessLocked(*frontmost_)) {
                outbox.workspace(NSWorkspaceDidDeactivateApplicationNotification, *previous);
            }
        }
        frontmost_ = pid;
        outbox.workspace(NSWorkspaceDidActivateApplicationNotification, record);
        noteWindowServerEventLocked(WindowServerEvents::frontChanged, 0);
    }
}

std::optional<PID> Machine::frontmostApplication() const {
    std::shared_lock lock(mutex_);
    return frontmost_;
}

void Machine::setRefusesTerminate(PID pid, bool refuses) {
    std::lock_guard lock(mutex_);
    processLocked(pid).refusesTerminate = refuses;
}

void Machine::setIgnoresHide(PID pid, bool ignores) {
    std::lock_guard lock(mutex_);
    processLocked(pid).ignoresHide = ignores;
}

// MARK: - Reads

std::optional<ProcessRecord> Machine::process(PID pid) const {
    // Only reads: shared, so the applications' worker threads keep reading meanwhile.
    std::shared_lock lock(mutex_);
    const auto* record = findProcessLocked(pid);
    return record ? std::optional<ProcessRecord>(*record) : std::nullopt;
}

std::vector<ProcessRecord> Machine::processes() const {
    std::shared_lock lock(mutex_);
    std::vector<ProcessRecord> result;
    for (const auto& entry : processes_) {
        result.push_back(entry.second);
    }
    return result;
}

std::vector<PID> Machine::childPIDs(PID pid) const {
    std::shared_lock lock(mutex_);
    std::vector<PID> result;
    for (const auto& entry : processes_) {
        if (entry.second.parent == pid && entry.first != pid) {
            result.push_back(entry.first);
        }
    }
    return result;
}

std::optional<PID> Machine::processForConnection(ConnectionID connection) const {
    std::shared_lock lock(mutex_);
    if (connection == 0) {
        return std::nullopt;
    }
    for (const auto& entry : processes_) {
        if (entry.second.connection == connection) {
            return entry.first;
        }
    }
    return std::nullopt;
}

std::optional<PID> Machine::processForBundleIdentifier(const std::string& bundleIdentifier) const {
    std::shared_lock lock(mutex_);
    for (const auto& entry : processes_) {
        if (entry.second.bundleIdentifier == bundleIdentifier) {
            return entry.first;
        }
    }
    return std::nullopt;
}

bool Machine::hostCanMoveLocked() const {
    if (!processes_.count(hostPID_)) {
        return false;
    }
    for (const auto& [id, window] : windows_) {
        if (window.owner == hostPID_) {
            return false;
        }
    }
    for (const auto& [pid, process] : processes_) {
        if (process.parent == hostPID_ && pid != hostPID_) {
            return false;
        }
    }
    return true;
}

void Machine::moveHostLocked() {
    auto host = processes_.extract(hostPID_);
    PID moved = allocatePIDLocked();
    host.key() = moved;
    host.mapped().pid = moved;
    lastStartByPID_[moved] = host.mapped().startTime;
    processes_.insert(std::move(host));
    hostPID_ = moved;
}

PID Machine::hostPID() const {
    std::shared_lock lock(mutex_);
    return hostPID_;
}

std::uint64_t Machine::watchExit(PID pid, std::function<void()> callback) {
    std::uint64_t token;
    {
        std::lock_guard lock(mutex_);
        token = nextToken_++;
        if (const auto* record = findProcessLocked(pid)) {
            exitWatches_.emplace(token, ExitWatch{pid, record->startTime, std::move(callback)});
            return token;
        }
    }
    effects_.now(std::move(callback));
    return token;
}

void Machine::cancelExitWatch(std::uint64_t token) {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    if (auto found = exitWatches_.find(token); found != exitWatches_.end()) {
        dropped = std::move(found->second.callback);
        exitWatches_.erase(found);
    }
}

ProcessRecord& Machine::processLocked(PID pid) {
    auto found = processes_.find(pid);
    if (found == processes_.end()) {
        throw MachineError("no process " + std::to_string(pid));
    }
    return found->second;
}

const ProcessRecord* Machine::findProcessLocked(PID pid) const {
    auto found = processes_.find(pid);
    return found == processes_.end() ? nullptr : &found->second;
}

} // namespace Simulator
