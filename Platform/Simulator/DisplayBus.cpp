#include "Platform/Simulator/DisplayBus.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace Simulator {

namespace {
// Away from the fixed objects of the registry (the platform expert device).
constexpr DisplayBus::Object firstObject = 0x3001;
} // namespace

struct DisplayBus::Port {
    Foundation::DispatchQueue* queue = nullptr;
    // What came while the port had no queue.
    std::vector<std::function<void()>> held;
};

struct DisplayBus::Iterator {
    Object port = 0;
    std::string className;
    Matching matching = Matching::firstMatch;
    MatchingCallback callback;
    std::deque<std::uint64_t> waiting;
    bool armed = false;
};

struct DisplayBus::Interest {
    Object port = 0;
    std::uint64_t entryID = 0;
    InterestCallback callback;
};

struct DisplayBus::State {
    mutable std::mutex mutex;
    Object nextObject = firstObject;
    std::uint64_t nextEntryID = 0x100000501;
    std::vector<Service> services;
    std::map<Object, Port> ports;
    std::map<Object, Iterator> iterators;
    std::map<Object, Interest> interests;
    // Service objects handed out, by the entry they stand for.
    std::map<Object, std::uint64_t> serviceObjects;
    int failingPortCreations = 0;
    std::multiset<std::pair<std::string, Matching>> failingMatchings;
    std::multiset<std::uint64_t> failingInterests;

    Object allocate() { return nextObject++; }

    const Service* service(std::uint64_t entryID) const {
        auto found = std::find_if(services.begin(), services.end(),
                                  [&](const Service& service) { return service.entryID == entryID; });
        return found == services.end() ? nullptr : &*found;
    }

    // Hands `call` to the port's queue, or keeps it until the port gets one. With the lock held, so a queue
    // that is being detached never receives anything afterwards.
    void deliverLocked(Object portObject, std::function<void()> call) {
        auto port = ports.find(portObject);
        if (port == ports.end()) {
            return;
        }
        if (port->second.queue) {
            port->second.queue->async(std::move(call));
        } else {
            port->second.held.push_back(std::move(call));
        }
    }

    // An armed iterator that has waiting services calls back once; it is armed again by draining it.
    void notifyLocked(const std::shared_ptr<State>& self, Object iteratorObject) {
        auto& iterator = iterators.at(iteratorObject);
        if (!iterator.armed || iterator.waiting.empty()) {
            return;
        }
        iterator.armed = false;
        deliverLocked(iterator.port, [weak = std::weak_ptr<State>(self), iteratorObject] {
            auto state = weak.lock();
            if (!state) {
                return;
            }
            MatchingCallback callback;
            {
                std::lock_guard lock(state->mutex);
                auto found = state->iterators.find(iteratorObject);
                if (found == state->iterators.end() || !state->ports.count(found->second.port)) {
                    return;
                }
                callback = found->second.callback;
            }
            callback(iteratorObject);
        });
    }
};

const std::vector<std::string>& DisplayBus::serviceClasses() {
    static const std::vector<std::string> classes = {"IOFramebuffer", "IODisplayConnect", "AppleDisplay"};
    return classes;
}

DisplayBus::DisplayBus() : state_(std::make_shared<State>()) {
}

DisplayBus::~DisplayBus() = default;

// MARK: - The program's side

std::optional<DisplayBus::Object> DisplayBus::createPort() {
    std::lock_guard lock(state_->mutex);
    if (state_->failingPortCreations > 0) {
        --state_->failingPortCreations;
        return std::nullopt;
    }
    auto object = state_->allocate();
    state_->ports.emplace(object, Port{});
    return object;
}

void DisplayBus::setPortQueue(Object portObject, Foundation::DispatchQueue* queue) {
    std::lock_guard lock(state_->mutex);
    auto port = state_->ports.find(portObject);
    if (port == state_->ports.end()) {
        return;
    }
    port->second.queue = queue;
    if (queue) {
        for (auto& call : std::exchange(port->second.held, {})) {
            queue->async(std::move(call));
        }
    }
}

void DisplayBus::destroyPort(Object port) {
    std::lock_guard lock(state_->mutex);
    state_->ports.erase(port);
}

std::optional<DisplayBus::Object> DisplayBus::addMatchingNotification(Object port,
                                                                      const std::string& className,
                                                                      Matching matching,
                                                                      MatchingCallback callback) {
    std::lock_guard lock(state_->mutex);
    if (!state_->ports.count(port)) {
        return std::nullopt;
    }
    if (auto failing = state_->failingMatchings.find({className, matching});
        failing != state_->failingMatchings.end()) {
        state_->failingMatchings.erase(failing);
        return std::nullopt;
    }
    Iterator iterator{port, className, matching, std::move(callback), {}, false};
    if (matching == Matching::firstMatch) {
        for (const auto& service : state_->services) {
            if (!service.terminated && service.className == className) {
                iterator.waiting.push_back(service.entryID);
            }
        }
    }
    auto object = state_->allocate();
    state_->iterators.emplace(object, std::move(iterator));
    return object;
}

std::optional<DisplayBus::Object> DisplayBus::addInterestNotification(Object port, Object serviceObject,
                                                                      InterestCallback callback) {
    std::lock_guard lock(state_->mutex);
    auto entry = state_->serviceObjects.find(serviceObject);
    if (!state_->ports.count(port) || entry == state_->serviceObjects.end()) {
        return std::nullopt;
    }
    const auto* service = state_->service(entry->second);
    if (!service || service->terminated) {
        return std::nullopt;
    }
    if (auto failing = state_->failingInterests.find(entry->second);
        failing != state_->failingInterests.end()) {
        state_->failingInterests.erase(failing);
        return std::nullopt;
    }
    auto object = state_->allocate();
    state_->interests.emplace(object, Interest{port, entry->second, std::move(callback)});
    return object;
}

DisplayBus::Object DisplayBus::iteratorNext(Object iteratorObject) {
    std::lock_guard lock(state_->mutex);
    auto iterator = state_->iterators.find(iteratorObject);
    if (iterator == state_->iterators.end()) {
        return 0;
    }
    if (iterator->second.waiting.empty()) {
        iterator->second.armed = true;
        return 0;
    }
    auto entryID = iterator->second.waiting.front();
    iterator->second.waiting.pop_front();
    auto object = state_->allocate();
    state_->serviceObjects.emplace(object, entryID);
    return object;
}

std::optional<std::uint64_t> DisplayBus::registryEntryID(Object object) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->serviceObjects.find(object);
    return found == state_->serviceObjects.end() ? std::nullopt : std::optional(found->second);
}

bool DisplayBus::release(Object object) {
    std::lock_guard lock(state_->mutex);
    return state_->iterators.erase(object) + state_->interests.erase(object) +
               state_->serviceObjects.erase(object) !=
           0;
}

// MARK: - The hardware's side

void DisplayBus::attach(DisplayID display) {
    changeServices(display, true, false, 0);
}

void DisplayBus::detach(DisplayID display) {
    changeServices(display, false, true, serviceTerminatedMessage);
}

void DisplayBus::reconfigure(DisplayID display) {
    changeServices(display, false, false, propertyChangedMessage);
}

void DisplayBus::changeServices(DisplayID display, bool appear, bool terminate, std::uint32_t message) {
    std::lock_guard lock(state_->mutex);
    auto& state = *state_;
    std::vector<std::uint64_t> changed;
    if (appear) {
        for (const auto& className : serviceClasses()) {
            auto entryID = state.nextEntryID++;
            state.services.push_back(Service{entryID, className, display, false});
            changed.push_back(entryID);
        }
    } else {
        for (const auto& service : state.services) {
            if (service.display == display && !service.terminated) {
                changed.push_back(service.entryID);
            }
        }
    }
    // The services' own messages come first, then the matching notifications.
    if (message != 0) {
        for (auto entryID : changed) {
            for (const auto& [object, interest] : state.interests) {
                if (interest.entryID != entryID) {
                    continue;
                }
                state.deliverLocked(
                    interest.port, [weak = std::weak_ptr<State>(state_), object = object, message] {
                        auto self = weak.lock();
                        if (!self) {
                            return;
                        }
                        InterestCallback callback;
                        Object serviceObject = 0;
                        {
                            std::lock_guard lock(self->mutex);
                            auto found = self->interests.find(object);
                            if (found == self->interests.end() || !self->ports.count(found->second.port)) {
                                return;
                            }
                            callback = found->second.callback;
                            // The message names its service by an object of the receiver's, valid for the
                            // call.
                            serviceObject = self->allocate();
                            self->serviceObjects.emplace(serviceObject, found->second.entryID);
                        }
                        callback(serviceObject, message);
                        std::lock_guard lock(self->mutex);
                        self->serviceObjects.erase(serviceObject);
                    });
            }
        }
    }
    if (terminate) {
        for (auto& service : state.services) {
            if (std::find(changed.begin(), changed.end(), service.entryID) != changed.end()) {
                service.terminated = true;
            }
        }
        // Terminated services keep their records after the live ones.
        std::stable_partition(state.services.begin(), state.services.end(),
                              [](const Service& service) { return !service.terminated; });
    }
    if (!appear && !terminate) {
        return;
    }
    auto matching = appear ? Matching::firstMatch : Matching::terminated;
    for (auto& [object, iterator] : state.iterators) {
        if (iterator.matching != matching) {
            continue;
        }
        for (auto entryID : changed) {
            if (state.service(entryID)->className == iterator.className) {
                iterator.waiting.push_back(entryID);
            }
        }
        state.notifyLocked(state_, object);
    }
}

// MARK: - Control and inspection

void DisplayBus::failNextPortCreation() {
    std::lock_guard lock(state_->mutex);
    ++state_->failingPortCreations;
}

void DisplayBus::failNextMatchingNotification(const std::string& className, Matching matching) {
    std::lock_guard lock(state_->mutex);
    state_->failingMatchings.insert({className, matching});
}

void DisplayBus::failNextInterestNotification(std::uint64_t entryID) {
    std::lock_guard lock(state_->mutex);
    state_->failingInterests.insert(entryID);
}

std::vector<DisplayBus::Service> DisplayBus::services() const {
    std::lock_guard lock(state_->mutex);
    return state_->services;
}

std::vector<DisplayBus::Service> DisplayBus::services(DisplayID display) const {
    std::vector<Service> result;
    for (const auto& service : services()) {
        if (service.display == display) {
            result.push_back(service);
        }
    }
    return result;
}

std::size_t DisplayBus::portCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->ports.size();
}

std::size_t DisplayBus::matchingNotificationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->iterators.size();
}

std::size_t DisplayBus::interestNotificationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->interests.size();
}

std::size_t DisplayBus::objectCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->ports.size() + state_->iterators.size() + state_->interests.size() +
           state_->serviceObjects.size();
}

} // namespace Simulator
