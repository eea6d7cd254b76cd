#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"
#include "Platform/Simulator/Model/WindowServerControl.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Simulator {

class Machine;

// Where a tap sits in the event stream, numbered as the platform numbers them: the hardware's events enter at
// `hid`; the session's taps see them next, and the annotated session's taps (after the window server has
// decided where they go) last.
enum class EventTapLocation : std::uint32_t { hid = 0, session = 1, annotatedSession = 2 };
// A head-inserted tap goes before the taps already at its location, a tail-appended one after them.
enum class EventTapPlacement : std::uint32_t { headInsert = 0, tailAppend = 1 };

struct EventTapSpec {
    EventTapLocation location = EventTapLocation::session;
    EventTapPlacement placement = EventTapPlacement::tailAppend;
    // A listen-only tap gets a copy of each event and cannot change it.
    bool listenOnly = false;
    // Bit n: events of type n (types of 64 and above are never in a mask).
    std::uint64_t mask = 0;
};

struct EventTapInfo {
    std::uint64_t id = 0;
    EventTapSpec spec;
    bool enabled = true;
    // When it was made, counting from 1 for the machine's first tap.
    std::uint64_t creationNumber = 0;
};

// Event fields the machine itself fills in, numbered as the platform numbers them.
namespace EventFields {
inline constexpr std::uint32_t mouseClickState = 1;
inline constexpr std::uint32_t mouseButtonNumber = 3;
inline constexpr std::uint32_t keyboardKeycode = 9;
inline constexpr std::uint32_t scrollDeltaAxis1 = 11;
inline constexpr std::uint32_t scrollDeltaAxis2 = 12;
// The process that posted the event; 0 for the machine's own devices.
inline constexpr std::uint32_t sourceUnixProcessID = 41;
} // namespace EventFields

// What a tap receives in place of an event when the machine turns it off.
namespace EventTapNotice {
inline constexpr std::uint32_t disabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t disabledByUserInput = 0xFFFFFFFF;
} // namespace EventTapNotice

// One event handed to one tap. A filtering tap answers it once: the event that goes on, or nothing to drop
// it. The machine stops waiting at its tap timeout; an answer after that changes nothing.
class EventTapDelivery {
public:
    EventTapDelivery(std::uint32_t type, SyntheticEvent event, bool expectsAnswer)
        : type_(type), event_(std::move(event)), expectsAnswer_(expectsAnswer) {}
    EventTapDelivery(const EventTapDelivery&) = delete;
    EventTapDelivery& operator=(const EventTapDelivery&) = delete;

    // The event's type, or one of the notices.
    std::uint32_t type() const { return type_; }
    const SyntheticEvent& event() const { return event_; }
    bool expectsAnswer() const { return expectsAnswer_; }
    void answer(std::optional<SyntheticEvent> result);

    // The machine's side: the answer, or nothing when `deadline` passed first (the delivery is then
    // abandoned).
    std::optional<std::optional<SyntheticEvent>> waitForAnswer(Concurrency::Instant deadline);

private:
    const std::uint32_t type_;
    const SyntheticEvent event_;
    const bool expectsAnswer_;
    // Guarded by the dispatch waits' shared lock, which the machine's bounded wait uses.
    bool answered_ = false;
    bool abandoned_ = false;
    std::optional<SyntheticEvent> result_;
};

// How a tap's owner takes its deliveries: it queues each for its callback and answers whether the machine may
// wait for the answer. False when the caller is the thread that would answer (an event posted from inside the
// tap's own callback): the tap then sees the event later, as an observer, and the event goes on unchanged.
using EventTapReceiver = std::function<bool(const std::shared_ptr<EventTapDelivery>&)>;

// The window server's event taps. Events enter the stream at a location and pass every enabled tap from there
// on whose mask holds their type: at each location the head-inserted taps (the latest first), then the
// tail-appended ones in creation order. A filtering tap's answer is awaited on the calling thread, bounded by
// the tap timeout on the runtime's clock; a tap that misses it lets the event through, is disabled and is
// told so with a disabled-by-timeout notice. A dropped event goes no further.
class EventTaps {
public:
    explicit EventTaps(Machine& machine) : machine_(machine) {}
    EventTaps(const EventTaps&) = delete;
    EventTaps& operator=(const EventTaps&) = delete;

    // Nothing when refused: the creation was made to fail, or a filtering tap without Accessibility trust.
    // A new tap is enabled.
    std::optional<std::uint64_t> create(const EventTapSpec& spec, EventTapReceiver receiver);
    void remove(std::uint64_t tap);
    void setEnabled(std::uint64_t tap, bool enabled);
    // False for a tap that is gone.
    bool isEnabled(std::uint64_t tap) const;

    bool hasTaps() const { return count_ != 0; }
    // Passes an event that enters the stream at `entry` through the taps; answers what survives.
    std::optional<SyntheticEvent> pass(SyntheticEvent event, EventTapLocation entry);
    // A timestamp for an event of the machine's own devices: the clock's nanoseconds, always later than the
    // previous one, as the window server stamps events.
    std::uint64_t nextTimestamp();

    // Control.
    // Every tap, in the order events pass them.
    std::vector<EventTapInfo> taps() const;
    void failNextCreation();
    // The user's input turned the tap off: it is disabled and told so.
    void disableByUserInput(std::uint64_t tap);
    // How long the machine waits for a filtering tap's answer; 1 s until set.
    Concurrency::Duration timeout() const;
    void setTimeout(Concurrency::Duration timeout);
    // Taps made so far (refusals do not count).
    std::uint64_t creationCount() const;

private:
    struct Entry {
        EventTapInfo info;
        EventTapReceiver receiver;
    };

    Entry* findLocked(std::uint64_t tap);
    const Entry* findLocked(std::uint64_t tap) const;
    void notify(std::uint64_t tap, std::uint32_t notice);

    Machine& machine_;
    mutable std::mutex mutex_;
    // Per location, in the order events pass.
    std::array<std::deque<Entry>, 3> locations_;
    std::atomic<std::size_t> count_{0};
    bool failNext_ = false;
    Concurrency::Duration timeout_ = Concurrency::seconds(1);
    std::uint64_t nextID_ = 1;
    std::uint64_t created_ = 0;
    std::uint64_t lastTimestamp_ = 0;
};

} // namespace Simulator
