#include "Platform/Simulator/Machine.hpp"

#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"
#include "Platform/Simulator/World.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Simulator {

Microseconds microsecondsSince1970(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

namespace {

// Every platform call on every thread asks for the installed machine; installing one is rare.
std::shared_mutex& installationMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

std::shared_ptr<Machine>& installedMachine() {
    static std::shared_ptr<Machine> machine;
    return machine;
}

std::atomic<Machine::ApplicationObjectFactory>& applicationObjectFactory() {
    static std::atomic<Machine::ApplicationObjectFactory> factory{nullptr};
    return factory;
}

// Takes the lock of a startup disk folder: -1 when another running machine holds it. The lock is a file inside the
// folder, not inherited by child processes (a restart shell outlives the program).
int holdStartupDisk(const Foundation::URL& folder) {
    auto lockFile = folder.appendingPathComponent(".in-use", false).path();
    int descriptor = Foundation::openFile(lockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return -1;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Every machine gets a startup disk of its own, so machines of one process never share bundles. The folder is named
// after the machine's place among the process's machines, under the user's data folder: a program started again on
// the same user's state finds each application at the path it had before, as on a Mac that was restarted. A place
// whose folder another running machine holds (another program on the same user's state) is passed over: that
// machine's disk is neither written nor removed. `lock` receives the lock held on the folder taken.
Foundation::URL freshRoot(int& lock) {
    static std::atomic<int> counter{0};
    constexpr int placesTried = 64;
    try {
        for (int tried = 0; tried < placesTried; ++tried) {
            const int place = counter++;
            auto preferred = Machine::userStateFolder().appendingPathComponent("mac-" + std::to_string(place), true);
            Foundation::FileManager::defaultManager().createDirectory(preferred, true);
            lock = holdStartupDisk(preferred);
            if (lock >= 0) {
                return preferred;
            }
        }
    } catch (const std::exception&) {
        // The user's data folder belongs to the programs run on the machine (whose own errors about it are
        // theirs to report); the machine itself starts anyway, from a folder of this user's in the temporary one.
    }
    const int place = counter++;
    const char* temporary = std::getenv("TMPDIR");
    std::string scratch = std::string(temporary && *temporary ? temporary : "/tmp") + "/deskloom-simulator-" +
                          std::to_string(::getuid());
    if (::mkdir(scratch.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + scratch);
    }
    // A shared temporary folder: take it only when it is a real folder of this user's that no one else may enter.
    struct stat info {};
    if (::lstat(scratch.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0) {
        throw std::runtime_error("the machine's scratch folder " + scratch + " is not a private folder of this user");
    }
    // No user's state here to keep paths for: each process has folders of its own.
    return Foundation::URL::fileURLWithPath(
        scratch + "/mac-" + std::to_string(::getpid()) + "-" + std::to_string(place), true);
}

std::shared_ptr<Machine> fallbackMachine() {
    try {
        return Machine::load(World::defaultWorldURL());
    } catch (const std::exception&) {
        auto machine = Machine::make();
        DisplaySpec display;
        display.name = "Built-in Display";
        display.builtin = true;
        machine->connectDisplay(display);
        return machine;
    }
}

} // namespace

// MARK: - Creation and installation

Machine::Machine(Options options)
    : settings_(options.settings), root_(options.root ? *options.root : freshRoot(rootLock_)),
      ownsRoot_(!options.root) {
    Foundation::FileManager::defaultManager().createDirectory(root_, true);
    {
        // Made now, so a request holding the lock shared never makes them.
        std::lock_guard lock(mutex_);
        accessibilityLocked();
        viewSupportLocked();
    }
    // A consent prompt shows on the screens: its coming and going is a change of what they show.
    automation_.setPromptChangeHandler([this] {
        std::lock_guard lock(mutex_);
        noteChangeLocked();
    });
}

Machine::~Machine() {
    stopServingControlSocket();
    if (ownsRoot_) {
        // Removed while the lock is held, so no machine starting meanwhile takes the folder being removed.
        std::error_code ignored;
        std::filesystem::remove_all(root_.path(), ignored);
    }
    if (rootLock_ >= 0) {
        ::close(rootLock_);
    }
}

Foundation::URL Machine::userStateFolder() {
    auto folders = Foundation::FileManager::defaultManager().urls(
        Foundation::SearchPathDirectory::applicationSupportDirectory, Foundation::SearchPathDomainMask::userDomainMask);
    return folders.front().appendingPathComponent("deskloom-simulator", true);
}

std::shared_ptr<Machine> Machine::make(Options options) {
    bool system = options.systemProcesses;
    auto machine = std::shared_ptr<Machine>(new Machine(std::move(options)));
    if (system) {
        machine->addSystemProcesses();
    }
    return machine;
}

std::shared_ptr<Machine> Machine::load(const Foundation::URL& worldFile, Options options) {
    auto machine = make(std::move(options));
    World::load(*machine, worldFile);
    return machine;
}

std::shared_ptr<Machine> Machine::current() {
    installCurrentMachineAppleScriptHost();
    {
        std::shared_lock lock(installationMutex());
        if (const auto& machine = installedMachine()) {
            return machine;
        }
    }
    std::lock_guard lock(installationMutex());
    auto& machine = installedMachine();
    if (!machine) {
        machine = fallbackMachine();
    }
    return machine;
}

void Machine::install(std::shared_ptr<Machine> machine) {
    installCurrentMachineAppleScriptHost();
    std::shared_ptr<Machine> previous;
    std::lock_guard lock(installationMutex());
    previous = std::exchange(installedMachine(), std::move(machine));
}

Machine::Installation::Installation(std::shared_ptr<Machine> machine) {
    installCurrentMachineAppleScriptHost();
    std::lock_guard lock(installationMutex());
    previous_ = std::exchange(installedMachine(), std::move(machine));
}

Machine::Installation::~Installation() {
    std::shared_ptr<Machine> replaced;
    std::lock_guard lock(installationMutex());
    replaced = std::exchange(installedMachine(), std::move(previous_));
}

void Machine::setApplicationObjectFactory(ApplicationObjectFactory factory) {
    applicationObjectFactory().store(factory);
}

Machine::Settings Machine::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void Machine::setSettings(const Settings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

Machine::Hardware Machine::hardware() const {
    std::lock_guard lock(mutex_);
    return hardware_;
}

void Machine::setHardware(Hardware hardware) {
    std::lock_guard lock(mutex_);
    hardware_ = std::move(hardware);
}

// MARK: - Calling out

void Machine::setNotificationsSuppressed(bool suppressed) {
    std::lock_guard lock(mutex_);
    suppressed_ = suppressed;
}

void Machine::deliver(Outbox&& outbox) {
    {
        std::lock_guard lock(mutex_);
        prepareDeliveryLocked(outbox);
    }
    sendOut(std::move(outbox));
}

void Machine::prepareDeliveryLocked(Outbox& outbox) {
    noteChangeLocked();
    if (suppressed_) {
        outbox.notes.clear();
        outbox.reconfigurations.clear();
    }
}

void Machine::sendOut(Outbox&& outbox) {
    if (!outbox.notes.empty()) {
        // On the main thread, as the platform posts them.
        Foundation::DispatchQueue::main().async(
            [notes = std::move(outbox.notes), factory = applicationObjectFactory().load()] {
                for (const auto& note : notes) {
                    Foundation::Notification notification;
                    notification.name = note.name;
                    if (note.application && factory) {
                        notification.objects[NSWorkspaceApplicationKey] =
                            factory(*note.application);
                    }
                    switch (note.center) {
                    case Outbox::Center::workspace:
                        Foundation::NotificationCenter::workspaceCenter().post(notification);
                        break;
                    case Outbox::Center::distributed:
                        Foundation::NotificationCenter::distributedCenter().post(notification);
                        break;
                    case Outbox::Center::standard:
                        Foundation::NotificationCenter::defaultCenter().post(notification);
                        break;
                    }
                }
            });
    }
    if (!outbox.reconfigurations.empty()) {
        std::vector<ReconfigurationCallback> callbacks;
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : reconfigurationCallbacks_) {
                callbacks.push_back(entry.second);
            }
        }
        if (!callbacks.empty()) {
            effects_.now([callbacks = std::move(callbacks), changes = std::move(outbox.reconfigurations)] {
                for (const auto& change : changes) {
                    for (const auto& callback : callbacks) {
                        callback(change.first, change.second);
                    }
                }
            });
        }
    }
    for (auto& call : outbox.calls) {
        call();
    }
}

// MARK: - System processes

void Machine::addSystemProcesses() {
    auto write = [this](const std::string& identifier, const std::string& name, ActivationPolicy policy,
                        std::optional<WindowSpec> newWindow = std::nullopt) {
        ApplicationSpec spec;
        spec.bundleIdentifier = identifier;
        spec.name = name;
        spec.activationPolicy = policy;
        spec.folder = "System/Library/CoreServices";
        spec.launchDuration = 0.3;
        spec.newWindow = std::move(newWindow);
        return installApplication(spec);
    };
    write("com.apple.dock", "Dock", ActivationPolicy::accessory);
    write("com.apple.WindowManager", "WindowManager", ActivationPolicy::accessory);
    // Finder's File > New Finder Window (Command-N), which also answers a reopen while it shows no window.
    write("com.apple.finder", "Finder", ActivationPolicy::regular,
          WindowSpec::titled("Recents", CGRectMake(220, 160, 920, 540)));
    write("com.apple.systemevents", "System Events", ActivationPolicy::prohibited);

    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        ProcessSpec kernel;
        kernel.name = "kernel_task";
        kernel.pid = 0;
        kernel.parent = 0;
        kernel.uid = 0;
        startProcessLocked(kernel, outbox);
        ProcessSpec launchd;
        launchd.name = "launchd";
        launchd.executablePath = "/sbin/launchd";
        launchd.pid = 1;
        launchd.parent = 0;
        launchd.uid = 0;
        startProcessLocked(launchd, outbox);
        // Known before anything takes a free identifier, so nothing else is given the host's.
        hostPID_ = static_cast<PID>(::getpid());
        ProcessSpec windowServer;
        windowServer.name = "WindowServer";
        windowServer.executablePath = "/System/Library/PrivateFrameworks/SkyLight.framework/Resources/WindowServer";
        windowServer.uid = 88;
        windowServer.connectToWindowServer = true;
        startProcessLocked(windowServer, outbox);

        const auto& main = Foundation::Bundle::main();
        ProcessSpec host;
        host.pid = hostPID_;
        host.name = "Deskloom";
        host.executablePath = main.executableURL() ? main.executableURL()->path() : "/Applications/Deskloom.app";
        host.bundleIdentifier = main.bundleIdentifier();
        host.bundlePath = main.bundlePath();
        host.localizedName = "Deskloom";
        host.activationPolicy = ActivationPolicy::accessory;
        host.isApplication = true;
        host.connectToWindowServer = true;
        startProcessLocked(host, outbox);

        for (const char* identifier : {"com.apple.dock", "com.apple.WindowManager", "com.apple.finder"}) {
            launchInstalledLocked(*installedLocked(identifier), false, outbox);
        }
    }
    // Nothing observes a machine that is being made.
}

} // namespace Simulator
