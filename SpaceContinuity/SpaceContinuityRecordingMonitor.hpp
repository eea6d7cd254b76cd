#pragma once

#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Subjects/PassthroughSubject.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/IOKit/IOKitLib.hpp"
#include "SpaceContinuity/Recording/SpaceContinuityRecording.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SpaceContinuity {

// Watches the display services of the I/O registry and, the moment one appears, goes or reports a change,
// freezes the desktop layout synchronously inside the notification, on its own serial queue: a moment later
// the window server has already moved a lost display's desktops. Each attempt sends one value: the frozen
// capture, or nothing when none was made or kept. After a capture it stays frozen until the host arms it
// again, so the host gets the layout of the first change. Values are sent on the monitor's queue; the host
// moves them where it needs them.
class SpaceContinuityRecordingMonitor : public std::enable_shared_from_this<SpaceContinuityRecordingMonitor> {
public:
    using Frozen = SpaceContinuityRecording::Frozen;
    using Screen = SpaceContinuityRecording::Screen;
    using Capture = std::function<Frozen(const std::vector<Screen>&)>;

    // The context of one registration; it reaches the monitor only while the monitor lives.
    struct Watch {
        std::weak_ptr<SpaceContinuityRecordingMonitor> monitor;
        // "matched", "terminated" or "interest".
        std::string kind;
    };

    static constexpr const char* queueLabel = "SpaceContinuity.IOKit";
    // The registry classes of display services watched, in registration order.
    static const std::vector<std::string>& serviceClasses();

    // Nothing is registered until started. `capture` is the freeze (tests give their own).
    static std::shared_ptr<SpaceContinuityRecordingMonitor> make(Capture capture = Frozen::capture);
    explicit SpaceContinuityRecordingMonitor(Capture capture);
    // Stops watching if it still does.
    ~SpaceContinuityRecordingMonitor();
    SpaceContinuityRecordingMonitor(const SpaceContinuityRecordingMonitor&) = delete;
    SpaceContinuityRecordingMonitor& operator=(const SpaceContinuityRecordingMonitor&) = delete;

    Combine::AnyPublisher<std::optional<Frozen>> frozenPublisher() const;
    bool isCapturing() const;
    // Whether captures are wanted: armed and not deactivated.
    bool isActive() const;
    // Arms (active) or disarms the monitor for these screens, in the window server's coordinates; ends a
    // frozen state, and makes a capture running now send nothing usable.
    void update(std::vector<Screen> screens, bool active);

    // The next two wait for the monitor's queue: never call them on it.
    // Registers for every display service class once; a second start does nothing.
    void startOnQueue();
    // Sends nothing from now on and releases every registration; a later update and start begin afresh.
    void deactivate();

private:
    // The queue's side.
    void start();
    void drain(io_iterator_t iterator, const Watch& watch, bool initial);
    void record();
    void teardown();
    static void matchingCallback(void* refCon, io_iterator_t iterator);
    static void interestCallback(void* refCon, io_service_t service, std::uint32_t messageType,
                                 void* messageArgument);

    mutable std::mutex lock_;
    Foundation::DispatchQueue queue_;
    Combine::PassthroughSubject<std::optional<Frozen>> subject_;
    // Under `lock_`.
    std::vector<Screen> screens_;
    bool active_ = false;
    bool capturing_ = false;
    bool frozen_ = false;
    std::uint64_t revision_ = 0;
    Capture capture_;
    // On the queue only.
    IONotificationPortRef port_ = nullptr;
    std::vector<io_object_t> notifications_;
    std::vector<std::shared_ptr<Watch>> watches_;
    std::set<std::uint64_t> services_;
};

} // namespace SpaceContinuity
