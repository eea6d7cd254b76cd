#include "Platform/CoreGraphics/CGEventTap.hpp"

#include "Platform/CoreGraphics/CGEventStream.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <utility>

struct CGEventTapProxyRecord {
    const CFMachPort* port = nullptr;
};

namespace {

// The port whose callback the calling thread is running, if any.
thread_local const CFMachPort* runningCallback = nullptr;

} // namespace

CFMachPort::CFMachPort(CGEventTapCallBack callback, void* userInfo)
    : callback_(callback), userInfo_(userInfo), proxy_(std::make_unique<CGEventTapProxyRecord>()) {
    proxy_->port = this;
}

CFMachPort::~CFMachPort() {
    invalidate();
}

bool CFMachPort::receive(const std::shared_ptr<Simulator::EventTapDelivery>& delivery) {
    CFRunLoopSourceRef source;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) {
            return false;
        }
        pending_.push_back(delivery);
        source = source_;
    }
    if (source) {
        source->signal();
    }
    // Waiting here for this very callback would only end at the timeout.
    return runningCallback != this;
}

void CFMachPort::drain() {
    while (true) {
        std::shared_ptr<Simulator::EventTapDelivery> delivery;
        {
            std::lock_guard lock(mutex_);
            if (!valid_ || pending_.empty()) {
                return;
            }
            delivery = std::move(pending_.front());
            pending_.pop_front();
        }
        auto event = CGEventStream::fromStream(delivery->event());
        auto previous = std::exchange(runningCallback, this);
        auto result = callback_(proxy_.get(), static_cast<CGEventType>(delivery->type()), event, userInfo_);
        runningCallback = previous;
        if (!delivery->expectsAnswer()) {
            continue;
        }
        if (!result) {
            delivery->answer(std::nullopt);
            continue;
        }
        auto answered = CGEventStream::toStream(*result);
        answered.destination = delivery->event().destination;
        answered.targetPID = delivery->event().targetPID;
        delivery->answer(std::move(answered));
    }
}

void CFMachPort::invalidate() {
    std::deque<std::shared_ptr<Simulator::EventTapDelivery>> pending;
    CFRunLoopSourceRef source;
    std::shared_ptr<Simulator::Machine> machine;
    std::uint64_t tap = 0;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) {
            return;
        }
        valid_ = false;
        pending.swap(pending_);
        source = std::move(source_);
        machine = machine_.lock();
        tap = tap_;
    }
    if (machine && tap != 0) {
        machine->eventTaps().remove(tap);
    }
    for (const auto& delivery : pending) {
        delivery->answer(delivery->event());
    }
    if (source) {
        source->invalidate();
    }
}

CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement,
                               CGEventTapOptions options, CGEventMask eventsOfInterest,
                               CGEventTapCallBack callback, void* userInfo) {
    if (!callback) {
        return nullptr;
    }
    auto machine = Simulator::Machine::current();
    auto port = CFMachPortRef(new CFMachPort(callback, userInfo));
    Simulator::EventTapSpec spec;
    spec.location = static_cast<Simulator::EventTapLocation>(location);
    spec.placement = static_cast<Simulator::EventTapPlacement>(placement);
    spec.listenOnly = options == kCGEventTapOptionListenOnly;
    spec.mask = eventsOfInterest;
    std::weak_ptr<CFMachPort> weakPort = port;
    auto tap = machine->eventTaps().create(spec, [weakPort](const auto& delivery) {
        auto port = weakPort.lock();
        return port && port->receive(delivery);
    });
    if (!tap) {
        std::lock_guard lock(port->mutex_);
        port->valid_ = false;
        return nullptr;
    }
    std::lock_guard lock(port->mutex_);
    port->machine_ = machine;
    port->tap_ = *tap;
    return port;
}

void CGEventTapEnable(const CFMachPortRef& tap, bool enable) {
    if (!tap) {
        return;
    }
    std::shared_ptr<Simulator::Machine> machine;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(tap->mutex_);
        if (!tap->valid_) {
            return;
        }
        machine = tap->machine_.lock();
        id = tap->tap_;
    }
    if (machine) {
        machine->eventTaps().setEnabled(id, enable);
    }
}

bool CGEventTapIsEnabled(const CFMachPortRef& tap) {
    if (!tap) {
        return false;
    }
    std::shared_ptr<Simulator::Machine> machine;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(tap->mutex_);
        if (!tap->valid_) {
            return false;
        }
        machine = tap->machine_.lock();
        id = tap->tap_;
    }
    return machine && machine->eventTaps().isEnabled(id);
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(const void*, const CFMachPortRef& port, CFIndex order) {
    if (!port) {
        return nullptr;
    }
    std::lock_guard lock(port->mutex_);
    if (!port->valid_) {
        return nullptr;
    }
    if (!port->source_) {
        std::weak_ptr<CFMachPort> weakPort = port;
        port->source_ = std::make_shared<Foundation::RunLoopSource>(static_cast<int>(order), [weakPort] {
            if (auto strong = weakPort.lock()) {
                strong->drain();
            }
        });
        if (!port->pending_.empty()) {
            port->source_->signal();
        }
    }
    return port->source_;
}

void CFMachPortInvalidate(const CFMachPortRef& port) {
    if (port) {
        port->invalidate();
    }
}

bool CFMachPortIsValid(const CFMachPortRef& port) {
    if (!port) {
        return false;
    }
    std::lock_guard lock(port->mutex_);
    return port->valid_;
}
