#include "Platform/Foundation/Threading/DispatchSource.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace Foundation {

// The process's one epoll thread and the sources it watches, by registration number (never by descriptor,
// which the system reuses once closed).
class DispatchSourceRegistry {
public:
    static DispatchSourceRegistry& shared() {
        static auto* registry = new DispatchSourceRegistry(); // never destroyed: its thread outlives main
        return *registry;
    }

    std::mutex mutex;

    // With the lock held: watches the source's descriptor for one event. False when the descriptor cannot be
    // watched (closed, or a kind epoll refuses).
    bool add(const std::shared_ptr<DispatchSourceRead>& source) {
        source->registration_ = ++lastRegistration_;
        epoll_event event{};
        event.events = events(*source);
        event.data.u64 = source->registration_;
        const int fd = source->fileDescriptor_;
        int added = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        // Watched already, yet by no source: a spent watch that a cancelled source left on the same open file
        // (also through another descriptor of that number since), taken over.
        if (added != 0 && errno == EEXIST && !isWatched(fd)) {
            added = ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
        }
        if (added != 0) {
            std::fprintf(stderr, "DispatchSource: cannot watch descriptor %d: %s\n", fd, std::strerror(errno));
            source->registration_ = 0;
            return false;
        }
        source->armed_ = true;
        sources_.emplace(source->registration_, source);
        return true;
    }

    // With the lock held: watches again after an event was handled.
    void rearm(DispatchSourceRead& source) {
        source.armed_ = true;
        epoll_event event{};
        event.events = events(source);
        event.data.u64 = source.registration_;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, source.fileDescriptor_, &event);
    }

    // With the lock held: stops watching. The source is handed back so that it is released after the lock.
    std::shared_ptr<DispatchSourceRead> remove(DispatchSourceRead& source) {
        if (source.registration_ == 0) {
            return nullptr;
        }
        // A watch whose one event was taken reports nothing more: it is left to go when the file closes, which
        // nearly always follows, instead of costing a system call of its own.
        if (source.armed_) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, source.fileDescriptor_, nullptr);
        }
        source.armed_ = false;
        auto found = sources_.find(source.registration_);
        source.registration_ = 0;
        if (found == sources_.end()) {
            return nullptr;
        }
        auto held = std::move(found->second);
        sources_.erase(found);
        return held;
    }

private:
    bool isWatched(int fd) const {
        return std::any_of(sources_.begin(), sources_.end(),
                           [fd](const auto& entry) { return entry.second->fileDescriptor_ == fd; });
    }

    static std::uint32_t events(const DispatchSourceRead& source) {
        return (source.watchesWrites_ ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
    }

    DispatchSourceRegistry() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (epoll_ < 0) {
            std::fprintf(stderr, "DispatchSource: epoll_create1 failed: %s\n", std::strerror(errno));
            std::abort();
        }
        std::thread([this] { watch(); }).detach();
    }

    void watch() {
        epoll_event events[32];
        while (true) {
            int count = ::epoll_wait(epoll_, events, 32, -1);
            if (count < 0) {
                continue; // EINTR
            }
            for (int i = 0; i < count; ++i) {
                // Marked in flight under the lock, so a cancel from now on leaves its cancel handler to the
                // delivery (and the queue stays until then).
                Concurrency::ActivityToken pending;
                std::shared_ptr<DispatchSourceRead> source;
                {
                    std::lock_guard lock(mutex);
                    auto found = sources_.find(events[i].data.u64);
                    if (found == sources_.end()) {
                        continue;
                    }
                    found->second->armed_ = false; // the watch is one-shot
                    // A suspended source is left unwatched until it is resumed.
                    if (found->second->cancelled_ || found->second->suspended_) {
                        continue;
                    }
                    source = found->second;
                    source->inFlight_ = true;
                }
                source->queueJob([source] { source->deliverEvent(); });
            }
        }
    }

    const int epoll_;
    std::uint64_t lastRegistration_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<DispatchSourceRead>> sources_;
};

std::shared_ptr<DispatchSourceRead> DispatchSource::makeReadSource(int fileDescriptor, DispatchQueue& queue) {
    return std::shared_ptr<DispatchSourceRead>(new DispatchSourceRead(fileDescriptor, queue));
}

std::shared_ptr<DispatchSourceWrite> DispatchSource::makeWriteSource(int fileDescriptor,
                                                                     DispatchQueue& queue) {
    auto source = std::shared_ptr<DispatchSourceWrite>(new DispatchSourceWrite(fileDescriptor, queue));
    source->watchesWrites_ = true;
    return source;
}

DispatchSourceRead::~DispatchSourceRead() = default;

void DispatchSourceRead::setEventHandler(std::function<void()> handler) {
    auto& registry = DispatchSourceRegistry::shared();
    std::lock_guard lock(registry.mutex);
    if (!cancelled_) {
        std::swap(eventHandler_, handler);
    }
}

void DispatchSourceRead::setCancelHandler(std::function<void()> handler) {
    auto& registry = DispatchSourceRegistry::shared();
    std::lock_guard lock(registry.mutex);
    if (!cancelled_) {
        std::swap(cancelHandler_, handler);
    }
}

void DispatchSourceRead::resume() {
    auto& registry = DispatchSourceRegistry::shared();
    std::lock_guard lock(registry.mutex);
    if (cancelled_) {
        return;
    }
    if (resumed_) {
        // Watched again at once, unless a delivery is in flight (that one rearms the watch when it is done)
        // or no event came while suspended (the watch still stands).
        if (std::exchange(suspended_, false) && !inFlight_ && !armed_ && registration_ != 0) {
            registry.rearm(*this);
        }
        return;
    }
    resumed_ = true;
    registry.add(shared_from_this());
}

void DispatchSourceRead::suspend() {
    auto& registry = DispatchSourceRegistry::shared();
    std::lock_guard lock(registry.mutex);
    if (!cancelled_) {
        suspended_ = true;
    }
}

void DispatchSourceRead::cancel() {
    auto& registry = DispatchSourceRegistry::shared();
    std::shared_ptr<DispatchSourceRead> released;
    std::function<void()> eventHandler;
    std::function<void()> cancelHandler;
    {
        std::lock_guard lock(registry.mutex);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        released = registry.remove(*this);
        if (inFlight_) {
            return; // the handler in flight runs the cancel handler when it is done
        }
        eventHandler = std::move(eventHandler_);
        eventHandler_ = nullptr;
        cancelHandler = std::move(cancelHandler_);
        cancelHandler_ = nullptr;
    }
    // Queued once the lock is let go: a short queue may run it here at once. The queue is there until it has.
    queueJob([handler = std::move(cancelHandler)] {
        if (handler) {
            handler();
        }
    });
}

void DispatchSourceRead::queueJob(Concurrency::Job job) {
    // Set before the source is resumed and never changed after, so it is read without the lock.
    if (runsWhereSeen_) {
        queue_.asyncShort(std::move(job));
    } else {
        queue_.async(std::move(job));
    }
}

bool DispatchSourceRead::isCancelled() const {
    std::lock_guard lock(DispatchSourceRegistry::shared().mutex);
    return cancelled_;
}

void DispatchSourceRead::deliverEvent() {
    auto& registry = DispatchSourceRegistry::shared();
    std::function<void()> handler;
    {
        std::lock_guard lock(registry.mutex);
        if (!cancelled_ && !suspended_) {
            handler = eventHandler_;
        }
    }
    if (handler) {
        handler();
        handler = nullptr;
    }
    std::function<void()> cancelHandler;
    std::function<void()> eventHandler;
    {
        std::lock_guard lock(registry.mutex);
        inFlight_ = false;
        if (!cancelled_) {
            if (!suspended_) {
                registry.rearm(*this);
            }
            return;
        }
        cancelHandler = std::move(cancelHandler_);
        cancelHandler_ = nullptr;
        eventHandler = std::move(eventHandler_);
        eventHandler_ = nullptr;
    }
    if (cancelHandler) {
        cancelHandler();
    }
}

} // namespace Foundation
