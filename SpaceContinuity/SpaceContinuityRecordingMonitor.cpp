/*
 * Registers for I/O registry notifications and turns them into attempts to capture the desktop
 * layout. Registration, callbacks and teardown run on one serial queue, which alone touches the
 * port, iterators and watches; the armed state is shared with other threads under the lock. A
 * notification reaches record(), which claims the capture under the lock, runs it unlocked, then
 * checks under the lock whether the result still counts before sending it.
 */
#include "SpaceContinuity/SpaceContinuityRecordingMonitor.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;

namespace {

struct NotificationType {
    const char* type;
    // Copied into the watch; drain() compares it with "matched" to decide whether to register
    // interest.
    const char* kind;
};
const NotificationType notificationTypes[] = {{kIOFirstMatchNotification, "matched"},
                                              {kIOTerminatedNotification, "terminated"}};

} // namespace

const std::vector<std::string>& SpaceContinuityRecordingMonitor::serviceClasses() {
    static const std::vector<std::string> classes = {
        "IODisplayConnect",
        "AppleDisplay",
        "IOFramebuffer",
        "IOMobileFramebuffer",
        "DCPAVServiceProxy",
        "DCPDPServiceProxy",
        "DCPAVVideoInterfaceProxy",
        "AppleDisplayConnectionManager",
        "AppleDCPDPTXRemotePortProxy",
        "IOPortTransportStateDisplayPort",
        "IOPort",
    };
    return classes;
}

std::shared_ptr<SpaceContinuityRecordingMonitor> SpaceContinuityRecordingMonitor::make(Capture capture) {
    // Shared ownership is required: the watches take weak_from_this(), which would be empty for a
    // monitor not held by a shared pointer, and its callbacks would then do nothing.
    return std::make_shared<SpaceContinuityRecordingMonitor>(std::move(capture));
}

SpaceContinuityRecordingMonitor::SpaceContinuityRecordingMonitor(Capture capture)
    : queue_(queueLabel, Foundation::QualityOfService::userInteractive), capture_(std::move(capture)) {
}

SpaceContinuityRecordingMonitor::~SpaceContinuityRecordingMonitor() {
    // No registration may outlive the watches its callbacks are handed.
    if (queue_.isCurrent()) {
        // A callback holds a strong reference while it runs, so the last one can be dropped on the
        // queue itself; a sync from there would wait for itself forever.
        teardown();
    } else {
        queue_.sync([this] { teardown(); });
    }
}

Combine::AnyPublisher<std::optional<SpaceContinuityRecordingMonitor::Frozen>>
SpaceContinuityRecordingMonitor::frozenPublisher() const {
    return subject_.eraseToAnyPublisher();
}

bool SpaceContinuityRecordingMonitor::isCapturing() const {
    std::lock_guard lock(lock_);
    return capturing_;
}

bool SpaceContinuityRecordingMonitor::isActive() const {
    std::lock_guard lock(lock_);
    return active_;
}

void SpaceContinuityRecordingMonitor::update(std::vector<Screen> screens, bool active) {
    std::lock_guard lock(lock_);
    screens_ = std::move(screens);
    active_ = active;
    frozen_ = false;
    // A capture in progress compares this number with the one it claimed. If it claimed at 4 and
    // this makes it 5, its result is dropped and an empty value is sent.
    ++revision_;
}

void SpaceContinuityRecordingMonitor::startOnQueue() {
    queue_.sync([this] { start(); });
}

void SpaceContinuityRecordingMonitor::deactivate() {
    {
        // Cleared before waiting for the queue, so a capture already running ends without sending.
        // The lock must be released before the sync, because record() needs it to finish.
        std::lock_guard lock(lock_);
        active_ = false;
    }
    queue_.sync([this] { teardown(); });
}

// MARK: - On the queue

void SpaceContinuityRecordingMonitor::start() {
    // The port doubles as the mark of having started; if creating it fails it stays null, and a
    // later start tries again.
    if (port_) {
        return;
    }
    port_ = IONotificationPortCreate(kIOMainPortDefault);
    if (!port_) {
        return;
    }
    for (const auto& className : serviceClasses()) {
        for (const auto& notification : notificationTypes) {
            // IOKit gets only the raw pointer, so watches_ has to own the watch for as long as the
            // registration can fire.
            auto watch = std::make_shared<Watch>(Watch{weak_from_this(), notification.kind});
            watches_.push_back(watch);
            io_iterator_t iterator = IO_OBJECT_NULL;
            // This call consumes the matching dictionary, so there is nothing to release here,
            // even on failure. With 11 classes and 2 notification types the loops make 22
            // registrations.
            auto result = IOServiceAddMatchingNotification(port_, notification.type,
                                                           IOServiceMatching(className.c_str()),
                                                           matchingCallback, watch.get(), &iterator);
            if (result != KERN_SUCCESS) {
                Logger::warning("[SpaceContinuity] IOKit registration failed", className, notification.kind,
                                result);
                // One class that cannot be registered does not stop the others.
                continue;
            }
            // The iterator has to be kept, as releasing it would end its notifications; teardown()
            // releases it.
            notifications_.push_back(iterator);
            // Draining arms the iterator, and gives the services already there their interest registration.
            drain(iterator, *watch, true);
        }
    }
    // Callbacks are delivered on the same serial queue that is running this method, so none starts
    // before it returns.
    IONotificationPortSetDispatchQueue(port_, &queue_);
}

void SpaceContinuityRecordingMonitor::drain(io_iterator_t iterator, const Watch& watch, bool initial) {
    if (!initial) {
        // A service came or went: the layout is frozen before anything else.
        record();
    }
    // The iterator must be read to its end, or it does not fire again.
    while (io_object_t service = IOIteratorNext(iterator)) {
        std::uint64_t entryID = 0;
        if (IORegistryEntryGetRegistryEntryID(service, &entryID) != KERN_SUCCESS) {
            entryID = 0;
        }
        // A class also matches its subclasses, so one service can turn up under several classes;
        // the set of entry IDs gives it a single interest registration.
        if (watch.kind == "matched" && services_.insert(entryID).second && port_) {
            auto interest = std::make_shared<Watch>(Watch{weak_from_this(), "interest"});
            watches_.push_back(interest);
            io_object_t notification = IO_OBJECT_NULL;
            auto result = IOServiceAddInterestNotification(port_, service, kIOGeneralInterest,
                                                           interestCallback, interest.get(), &notification);
            if (result != KERN_SUCCESS) {
                Logger::warning("[SpaceContinuity] IOKit interest registration failed", entryID, result);
            } else {
                notifications_.push_back(notification);
            }
        }
        // The iterator hands over a reference for each service, which is dropped whether or not
        // interest was registered.
        IOObjectRelease(service);
    }
}

void SpaceContinuityRecordingMonitor::record() {
    std::optional<std::pair<std::vector<Screen>, std::uint64_t>> claim;
    bool active = false;
    {
        std::lock_guard lock(lock_);
        active = active_;
        if (active_ && !capturing_ && !frozen_ && !screens_.empty()) {
            capturing_ = true;
            // Screens and revision are copied together, so the capture works on one consistent
            // arming even if update() runs meanwhile.
            claim.emplace(screens_, revision_);
        }
    }
    if (!claim) {
        // An armed monitor that cannot capture now, being frozen or without screens, still reports
        // the attempt; a disarmed one stays silent.
        if (active) {
            subject_.send(std::nullopt);
        }
        return;
    }

    auto start = Concurrency::ContinuousClock::now();
    std::optional<Frozen> result;
    try {
        // Runs without the lock, so update() and the state queries are not held up by a slow
        // capture. If it throws, the result stays empty and the monitor is not frozen, so the next
        // notification tries again.
        result = capture_(claim->first);
    } catch (...) {
        Logger::verbose("[SpaceContinuity] synchronous IOKit recording deferred",
                        "error:", LogItems::error(std::current_exception()));
    }
    {
        std::lock_guard lock(lock_);
        capturing_ = false;
        if (!active_) {
            return;
        }
        if (revision_ != claim->second) {
            // The host armed the monitor anew meanwhile: the layout it armed for is not this one.
            result.reset();
        } else if (result) {
            frozen_ = true;
        }
    }
    if (result) {
        Logger::debug("[SpaceContinuity] synchronous IOKit recording completed",
                      "duration:", Concurrency::toSeconds(Concurrency::ContinuousClock::now() - start),
                      "recordingID:", result->id.uuidString(),
                      "capturedAt:", result->capturedAt.timeIntervalSinceReferenceDate,
                      "displayOrder:", LogItems::list(result->displayOrder()),
                      "desktopCount:", result->regularDesktopCount());
    }
    // Sent outside the lock, which is not recursive, so a subscriber may call update() or
    // isActive() from its handler.
    subject_.send(result);
}

// The order matters: delivery is detached and the registrations are released before the watches
// they point to are freed. With nothing registered this does nothing, so it may run repeatedly.
void SpaceContinuityRecordingMonitor::teardown() {
    if (port_) {
        IONotificationPortSetDispatchQueue(port_, nullptr);
    }
    for (auto notification : notifications_) {
        IOObjectRelease(notification);
    }
    if (port_) {
        IONotificationPortDestroy(port_);
    }
    port_ = nullptr;
    notifications_.clear();
    watches_.clear();
    // Emptied so that a later start registers interest in the same services again.
    services_.clear();
}

void SpaceContinuityRecordingMonitor::matchingCallback(void* refCon, io_iterator_t iterator) {
    const auto* watch = static_cast<const Watch*>(refCon);
    if (watch == nullptr) {
        return;
    }
    // The strong reference keeps the monitor alive until the drain is done.
    if (auto monitor = watch->monitor.lock()) {
        monitor->drain(iterator, *watch, false);
    }
}

// The message type is not looked at: each general interest message leads to a capture attempt.
void SpaceContinuityRecordingMonitor::interestCallback(void* refCon, io_service_t, std::uint32_t, void*) {
    const auto* watch = static_cast<const Watch*>(refCon);
    if (watch == nullptr) {
        return;
    }
    if (auto monitor = watch->monitor.lock()) {
        monitor->record();
    }
}

} // namespace SpaceContinuity
