#include "Platform/Simulator/EventTaps.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>

namespace Simulator {

namespace {

bool inMask(std::uint64_t mask, std::uint32_t type) {
    return type < 64 && (mask & (std::uint64_t{1} << type)) != 0;
}

std::size_t index(EventTapLocation location) {
    return static_cast<std::size_t>(location);
}

} // namespace

// MARK: - Deliveries

void EventTapDelivery::answer(std::optional<SyntheticEvent> result) {
    std::lock_guard lock(Foundation::detail::blockingMutex());
    if (answered_ || abandoned_) {
        return;
    }
    answered_ = true;
    result_ = std::move(result);
    Foundation::detail::wakeBlocked();
}

std::optional<std::optional<SyntheticEvent>> EventTapDelivery::waitForAnswer(Concurrency::Instant deadline) {
    std::unique_lock lock(Foundation::detail::blockingMutex());
    if (!Foundation::detail::blockUntil(
            lock, [this] { return answered_; }, deadline)) {
        abandoned_ = true;
        return std::nullopt;
    }
    return result_;
}

// MARK: - Taps

std::optional<std::uint64_t> EventTaps::create(const EventTapSpec& spec, EventTapReceiver receiver) {
    if (index(spec.location) >= locations_.size() || !receiver) {
        return std::nullopt;
    }
    // Filtering other processes' input is for trusted programs only.
    bool trusted = machine_.settings().accessibilityTrusted;
    std::lock_guard lock(mutex_);
    if (std::exchange(failNext_, false) || (!spec.listenOnly && !trusted)) {
        return std::nullopt;
    }
    Entry entry{EventTapInfo{nextID_++, spec, true, ++created_}, std::move(receiver)};
    auto id = entry.info.id;
    auto& taps = locations_[index(spec.location)];
    if (spec.placement == EventTapPlacement::headInsert) {
        taps.push_front(std::move(entry));
    } else {
        taps.push_back(std::move(entry));
    }
    ++count_;
    return id;
}

void EventTaps::remove(std::uint64_t tap) {
    EventTapReceiver removed; // released after the lock: it may hold its owner's last reference
    std::lock_guard lock(mutex_);
    for (auto& taps : locations_) {
        auto found = std::find_if(taps.begin(), taps.end(),
                                  [tap](const Entry& entry) { return entry.info.id == tap; });
        if (found != taps.end()) {
            removed = std::move(found->receiver);
            taps.erase(found);
            --count_;
            return;
        }
    }
}

EventTaps::Entry* EventTaps::findLocked(std::uint64_t tap) {
    for (auto& taps : locations_) {
        for (auto& entry : taps) {
            if (entry.info.id == tap) {
                return &entry;
            }
        }
    }
    return nullptr;
}

const EventTaps::Entry* EventTaps::findLocked(std::uint64_t tap) const {
    return const_cast<EventTaps*>(this)->findLocked(tap);
}

void EventTaps::setEnabled(std::uint64_t tap, bool enabled) {
    std::lock_guard lock(mutex_);
    if (auto* entry = findLocked(tap)) {
        entry->info.enabled = enabled;
    }
}

bool EventTaps::isEnabled(std::uint64_t tap) const {
    std::lock_guard lock(mutex_);
    const auto* entry = findLocked(tap);
    return entry && entry->info.enabled;
}

std::uint64_t EventTaps::nextTimestamp() {
    auto now = static_cast<std::uint64_t>(Concurrency::ContinuousClock::now().sinceOrigin.count());
    std::lock_guard lock(mutex_);
    lastTimestamp_ = std::max(now, lastTimestamp_ + 1);
    return lastTimestamp_;
}

void EventTaps::notify(std::uint64_t tap, std::uint32_t notice) {
    EventTapReceiver receiver;
    {
        std::lock_guard lock(mutex_);
        auto* entry = findLocked(tap);
        if (!entry) {
            return;
        }
        entry->info.enabled = false;
        receiver = entry->receiver;
    }
    SyntheticEvent event;
    event.type = notice;
    event.timestamp = nextTimestamp();
    receiver(std::make_shared<EventTapDelivery>(notice, std::move(event), false));
}

std::optional<SyntheticEvent> EventTaps::pass(SyntheticEvent event, EventTapLocation entry) {
    if (count_ == 0) {
        return event;
    }
    // The taps as they stand now; one removed or disabled meanwhile is passed over.
    std::vector<std::pair<EventTapInfo, EventTapReceiver>> route;
    {
        std::lock_guard lock(mutex_);
        for (auto location = index(entry); location < locations_.size(); ++location) {
            for (const auto& tap : locations_[location]) {
                route.emplace_back(tap.info, tap.receiver);
            }
        }
    }
    for (const auto& [info, receiver] : route) {
        if (!inMask(info.spec.mask, event.type) || !isEnabled(info.id)) {
            continue;
        }
        auto delivery = std::make_shared<EventTapDelivery>(event.type, event, !info.spec.listenOnly);
        bool mayWait = receiver(delivery);
        if (info.spec.listenOnly || !mayWait) {
            continue;
        }
        auto answer = delivery->waitForAnswer(Concurrency::ContinuousClock::now() + timeout());
        if (!answer) {
            notify(info.id, EventTapNotice::disabledByTimeout);
            continue;
        }
        if (!*answer) {
            return std::nullopt;
        }
        event = std::move(**answer);
    }
    return event;
}

// MARK: - Control

std::vector<EventTapInfo> EventTaps::taps() const {
    std::vector<EventTapInfo> result;
    std::lock_guard lock(mutex_);
    for (const auto& taps : locations_) {
        for (const auto& entry : taps) {
            result.push_back(entry.info);
        }
    }
    return result;
}

void EventTaps::failNextCreation() {
    std::lock_guard lock(mutex_);
    failNext_ = true;
}

void EventTaps::disableByUserInput(std::uint64_t tap) {
    notify(tap, EventTapNotice::disabledByUserInput);
}

Concurrency::Duration EventTaps::timeout() const {
    std::lock_guard lock(mutex_);
    return timeout_;
}

void EventTaps::setTimeout(Concurrency::Duration timeout) {
    std::lock_guard lock(mutex_);
    timeout_ = timeout;
}

std::uint64_t EventTaps::creationCount() const {
    std::lock_guard lock(mutex_);
    return created_;
}

} // namespace Simulator
