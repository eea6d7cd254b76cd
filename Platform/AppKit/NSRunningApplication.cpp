/*
 * Hands out one shared object for each launch of an application, found through a registry keyed by
 * pid and start time. Lookups copy the machine's process record into a Snapshot and pass it to
 * forLaunch, which reuses a live object or makes one. Identity, paths, launch date and policy are
 * answered from that copy, while running, hidden, active and launch-finished states are asked of
 * the current machine on each call. Control calls first check that the launch still runs.
 */
#include "Platform/AppKit/NSRunningApplication.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <map>
#include <mutex>

// The record as it was when the object was made. Finding the same launch again returns the
// existing object and does not refresh this copy.
struct NSRunningApplication::Snapshot {
    Simulator::ProcessRecord process;
};

namespace {

// Held for the whole search and insertion in forLaunch, so two threads asking for the same launch
// cannot each make an object.
std::mutex registryMutex;
// The references are weak: callers own the objects, and an entry here does not keep one alive.
std::map<std::pair<pid_t, Simulator::Microseconds>, std::weak_ptr<NSRunningApplication>> registry;

std::any applicationObject(const Simulator::ProcessRecord& process) {
    return NSRunningApplication::forLaunch(NSRunningApplication::Snapshot{process});
}

// Workspace notifications carry these objects under their application key.
const bool registered = [] {
    // Runs while this file's static objects are initialised, so the machine can build application
    // objects without including this class.
    Simulator::Machine::setApplicationObjectFactory(&applicationObject);
    return true;
}();

// A control call on a process that may have ended in the meantime.
template <class F> bool attempt(F action) {
    try {
        return action();
    } catch (const Simulator::MachineError&) {
        // Only a machine error becomes false; other exceptions still reach the caller.
        return false;
    }
}

} // namespace

NSRunningApplication::NSRunningApplication(std::unique_ptr<Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}

NSRunningApplication::~NSRunningApplication() = default;

std::shared_ptr<NSRunningApplication> NSRunningApplication::forLaunch(const Snapshot& snapshot) {
    (void)registered;
    auto key = std::make_pair(static_cast<pid_t>(snapshot.process.pid), snapshot.process.startTime);
    std::lock_guard lock(registryMutex);
    // Pid and start time repeat on the next simulated Mac of the process; the launch's bundle and executable tell
    // an earlier Mac's object (kept alive by some holder) from this one's.
    if (auto existing = registry[key].lock(); existing &&
                                              existing->snapshot_->process.executablePath ==
                                                  snapshot.process.executablePath &&
                                              existing->snapshot_->process.bundlePath == snapshot.process.bundlePath) {
        return existing;
    }
    // Dead entries are swept only when a new object is about to be made. The sweep also drops the
    // empty entry that the lookup above inserts for an unknown key; the assignment below puts it
    // back filled.
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    // The constructor is private, so make_shared could not call it.
    auto made = std::shared_ptr<NSRunningApplication>(new NSRunningApplication(std::make_unique<Snapshot>(snapshot)));
    // Replaces an entry whose object belongs to a different executable or bundle. That object
    // lives on with its holders but is no longer found here.
    registry[key] = made;
    return made;
}

std::shared_ptr<NSRunningApplication> NSRunningApplication::runningApplicationWithProcessIdentifier(pid_t pid) {
    auto process = Simulator::Machine::current()->process(pid);
    if (!process || !process->isApplication) {
        return nullptr;
    }
    return forLaunch(Snapshot{*process});
}

std::vector<std::shared_ptr<NSRunningApplication>>
NSRunningApplication::runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier) {
    std::vector<std::shared_ptr<NSRunningApplication>> result;
    for (const auto& process : Simulator::Machine::current()->processes()) {
        if (process.isApplication && process.bundleIdentifier == bundleIdentifier) {
            result.push_back(forLaunch(Snapshot{process}));
        }
    }
    return result;
}

std::shared_ptr<NSRunningApplication> NSRunningApplication::currentApplication() {
    auto machine = Simulator::Machine::current();
    // Null when the host process is not recorded as an application.
    return runningApplicationWithProcessIdentifier(machine->hostPID());
}

bool NSRunningApplication::isRunningNow() const {
    auto process = Simulator::Machine::current()->process(snapshot_->process.pid);
    // A pid can be used again after its process ends, so the start time must match too. If pid 500
    // started at 1000000 and the process now under 500 started at 9000000, this launch is over.
    return process && process->startTime == snapshot_->process.startTime;
}

pid_t NSRunningApplication::processIdentifier() const { return snapshot_->process.pid; }

std::optional<std::string> NSRunningApplication::bundleIdentifier() const {
    return snapshot_->process.bundleIdentifier;
}

std::optional<std::string> NSRunningApplication::localizedName() const { return snapshot_->process.localizedName; }

std::optional<Foundation::URL> NSRunningApplication::bundleURL() const {
    if (!snapshot_->process.bundlePath) {
        return std::nullopt;
    }
    // A bundle is a folder, so the URL is made as a directory; the executable's URL below is made
    // as a plain file.
    return Foundation::URL::fileURLWithPath(*snapshot_->process.bundlePath, true);
}

std::optional<Foundation::URL> NSRunningApplication::executableURL() const {
    if (snapshot_->process.executablePath.empty()) {
        return std::nullopt;
    }
    return Foundation::URL::fileURLWithPath(snapshot_->process.executablePath, false);
}

std::optional<Foundation::Date> NSRunningApplication::launchDate() const {
    // The start time is in microseconds and the date takes seconds: 1500000 becomes 1.5.
    return Foundation::Date::fromTimeIntervalSince1970(static_cast<double>(snapshot_->process.startTime) / 1e6);
}

NSApplicationActivationPolicy NSRunningApplication::activationPolicy() const {
    // The cast relies on the record using the same numbers as the enum: 0 regular, 1 accessory, 2
    // prohibited.
    return static_cast<NSApplicationActivationPolicy>(snapshot_->process.activationPolicy);
}

bool NSRunningApplication::isTerminated() const { return !isRunningNow(); }

bool NSRunningApplication::isFinishedLaunching() const {
    auto process = Simulator::Machine::current()->process(snapshot_->process.pid);
    // Read from the live record because the snapshot may predate the end of launching. The start
    // time check keeps a later process with the same pid from answering for this one.
    return process && process->startTime == snapshot_->process.startTime && process->finishedLaunching;
}

bool NSRunningApplication::isHidden() const {
    auto process = Simulator::Machine::current()->process(snapshot_->process.pid);
    return process && process->startTime == snapshot_->process.startTime && process->hidden;
}

bool NSRunningApplication::isActive() const {
    return isRunningNow() && Simulator::Machine::current()->frontmostApplication() == snapshot_->process.pid;
}

bool NSRunningApplication::hide() {
    // The process can still end between the check and the call, which is why the call is wrapped
    // in attempt as well.
    return isRunningNow() && attempt([&] { return Simulator::Machine::current()->hideApplication(snapshot_->process.pid); });
}

bool NSRunningApplication::unhide() {
    return isRunningNow() && attempt([&] { return Simulator::Machine::current()->unhideApplication(snapshot_->process.pid); });
}

bool NSRunningApplication::activateWithOptions(NSApplicationActivationOptions) {
    return isRunningNow() &&
           attempt([&] { return Simulator::Machine::current()->activateApplication(snapshot_->process.pid); });
}

bool NSRunningApplication::terminate() {
    return isRunningNow() && attempt([&] { return Simulator::Machine::current()->requestTerminate(snapshot_->process.pid); });
}

bool NSRunningApplication::forceTerminate() {
    return isRunningNow() && attempt([&] {
               // No result is taken from the kill, so true means that it raised no machine error.
               Simulator::Machine::current()->killProcess(snapshot_->process.pid);
               return true;
           });
}
