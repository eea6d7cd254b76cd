#pragma once

#include "Platform/Simulator/Model/Identifiers.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Foundation {
class DispatchQueue;
}

namespace Simulator {

// The display hardware as the I/O registry shows it: each connected display has a few services, each a
// registry entry with an id of its own that is never reused. Programs watch them through notification ports:
// matching notifications (a service of a class appeared, or was terminated) hand over an iterator of the
// services concerned, and interest notifications carry the messages one service sends. Both reach the program
// on the dispatch queue its port is attached to, never on the thread that changed the hardware.
//
// A matching notification is armed once its iterator has been drained (read until it gives nothing): only
// then does the next match call back. Services that match meanwhile wait in the iterator. Objects (ports,
// iterators, services handed out, interest notifications) are numbered handles that live until released.
class DisplayBus {
public:
    using Object = std::uint32_t;
    enum class Matching { firstMatch, terminated };
    using MatchingCallback = std::function<void(Object iterator)>;
    using InterestCallback = std::function<void(Object service, std::uint32_t message)>;

    // The messages services send: terminated when their display goes, a property change when it is
    // reconfigured.
    static constexpr std::uint32_t serviceTerminatedMessage = 0xe0000010;
    static constexpr std::uint32_t propertyChangedMessage = 0xe0000130;
    // The services each display brings, in registration order.
    static const std::vector<std::string>& serviceClasses();

    struct Service {
        std::uint64_t entryID = 0;
        std::string className;
        DisplayID display = 0;
        bool terminated = false;
    };

    DisplayBus();
    ~DisplayBus();
    DisplayBus(const DisplayBus&) = delete;
    DisplayBus& operator=(const DisplayBus&) = delete;

    // MARK: The program's side

    // Nothing when a failure was asked for.
    std::optional<Object> createPort();
    // Attaches the port to a queue (null detaches it). Notifications that came while it had none follow at
    // once.
    void setPortQueue(Object port, Foundation::DispatchQueue* queue);
    void destroyPort(Object port);
    // The iterator: for a first-match notification it starts with the services that match now. Nothing for an
    // unknown port or when a failure was asked for.
    std::optional<Object> addMatchingNotification(Object port, const std::string& className,
                                                  Matching matching, MatchingCallback callback);
    // Nothing for an unknown port or service, a terminated service, or when a failure was asked for.
    std::optional<Object> addInterestNotification(Object port, Object service, InterestCallback callback);
    // The next service of an iterator as a new object, or 0 once it is drained (which arms it).
    Object iteratorNext(Object iterator);
    // The registry entry id of a service object.
    std::optional<std::uint64_t> registryEntryID(Object object) const;
    // False for an object that is not live.
    bool release(Object object);

    // MARK: The hardware's side (called by the machine)

    // A display's services appear.
    void attach(DisplayID display);
    // Its services send their termination and are terminated.
    void detach(DisplayID display);
    // Its services report a change.
    void reconfigure(DisplayID display);

    // MARK: Control and inspection

    void failNextPortCreation();
    void failNextMatchingNotification(const std::string& className, Matching matching);
    void failNextInterestNotification(std::uint64_t entryID);
    // Live services first, then terminated ones, each in order of appearance.
    std::vector<Service> services() const;
    std::vector<Service> services(DisplayID display) const;
    std::size_t portCount() const;
    std::size_t matchingNotificationCount() const;
    std::size_t interestNotificationCount() const;
    // Every live object of any kind.
    std::size_t objectCount() const;

private:
    struct Port;
    struct Iterator;
    struct Interest;
    struct State;

    void changeServices(DisplayID display, bool appear, bool terminate, std::uint32_t message);

    std::shared_ptr<State> state_;
};

} // namespace Simulator
